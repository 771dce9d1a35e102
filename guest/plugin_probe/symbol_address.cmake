# Writes "0x<address>" of SYMBOL in ELF to OUT, using NM.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
# nm may print the address sign-extended to 64 bits; the guest address is its low 32.
string(REGEX MATCH "([0-9a-fA-F]*)([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]) [Tt] ${SYMBOL}\n" found "${table}")
if(NOT found)
  message(FATAL_ERROR "${SYMBOL} not found in ${ELF}")
endif()
file(WRITE ${OUT} "0x${CMAKE_MATCH_2}")
