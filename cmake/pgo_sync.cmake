# Brings the training build's counts beside this build's hot objects (cmake -P; see pgo.cmake):
# FROM the training build, TO this one, BASES the objects' paths less ".o". A source the run did
# not reach has no counts, and any old ones are removed. <base>.pgo holds a hash of the counts
# and is rewritten only when they change, so only those objects are compiled again.
foreach(b IN LISTS BASES)
  set(src ${FROM}/${b}.gcda)
  set(dst ${TO}/${b}.gcda)
  if(EXISTS ${src})
    file(SHA256 ${src} id)
    file(COPY_FILE ${src} ${dst} ONLY_IF_DIFFERENT)
  else()
    set(id none)
    file(REMOVE ${dst})
  endif()
  set(old "")
  if(EXISTS ${TO}/${b}.pgo)
    file(READ ${TO}/${b}.pgo old)
  endif()
  if(NOT old STREQUAL id)
    file(WRITE ${TO}/${b}.pgo "${id}")
  endif()
endforeach()
