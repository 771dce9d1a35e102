#!/usr/bin/env python3
"""Checks the product's layering: a folder may include headers of, and link symbols from, only
folders ranked below it (an earlier layer, or an earlier place in its own layer's list). A folder
split into parts (PARTS) is checked part by part: each sub-folder ranks in its folder's place, in
the order listed, so a part uses only the parts before it and what its folder may use.
A folder's internal headers (a name ending in "_internal.h", or an opening comment that says
"Internal to <folder>/") may be included only from that folder (a part's, from that part) and
from its tests (tests/<folder>/); an include from anywhere else is a crossing. The variables an
internal header declares are its folder's records: a public header of that folder may include it
so that its inline readers reach them, but a file outside the owner (or its tests) that names one
is a crossing too.

  layer_check.py [--root DIR] [--build DIR] [--folder F]... [--graph]

--build also reads the static libraries with nm and checks which library defines each symbol that
another one needs, and reads the build's link lines: a product library named twice on one
executable's line means the target graph has a cycle or a suite lists what its support brings. --folder (repeatable) limits the check to those folders' own uses; without
it every folder is checked (a part is named "folder/part"). --graph prints the folder graph in
Graphviz form instead of checking.
Exit 0 when nothing breaks the order, 1 otherwise."""
import argparse, collections, os, re, subprocess, sys

# Layers from the bottom; inside a layer, a folder may use the folders listed before it.
LAYERS = [
    ["platform"],
    ["core"],
    ["cop", "gpu", "spu", "cdrom", "sio"],
    ["exec"],
    ["machine"],
    ["config", "diag", "debug", "state", "mods", "content", "enhance"],
    ["render_gl", "render_vk"],
    ["launcher", "menu", "host", "app"],
]
# Folders built as parts, each a sub-folder with a library of its own, bottom first. Files outside
# the listed sub-folders belong to no part and are reported.
PARTS = {
    "launcher": ["model", "services", "shell", "pages", "entry"],
    # app and startup on top.
    "host": ["osd", "cards", "disc", "video", "audio", "input", "replay", "savestate", "frame",
             "netplay", "launcher", "menu", "debug", "startup", "app"],
}
RANK = {f: (i, j, 0) for i, layer in enumerate(LAYERS) for j, f in enumerate(layer) if f not in PARTS}
RANK.update({f"{f}/{p}": (i, j, k) for i, layer in enumerate(LAYERS) for j, f in enumerate(layer)
             for k, p in enumerate(PARTS.get(f, []))})
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_/]+)/[^/"]+"')
HEADER = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_/.]+)"')
INTERNAL_MARK = re.compile(r"\bInternal to ((?:[a-z_]+/)+)")
SOURCES = (".c", ".cpp", ".h", ".hpp", ".inc")
# The variables an internal header declares: `extern <type> <name>[...], <name>...;` or a function
# pointer `extern <type> (*<name>)(...);` (not a function).
# A one-line `extern "C"` declaration counts too; an `extern "C" {` block's lines are read one by one.
EXTERN_LINE = re.compile(r'^\s*extern\s+(?:"C"\s+)?(?![\s"{])([^();{]*?)\s*;')
EXTERN_FN_POINTER = re.compile(r'^\s*extern\s+(?:"C"\s+)?(?![\s"{])[^;{]*?\(\s*\*\s*(?:const\s+)?([A-Za-z_]\w*)\s*\)\s*\(')
# A namespace's opening line: its variables are named `N::name`, or bare where a file uses N.
NAMESPACE_OPEN = re.compile(r"^\s*namespace\s+([A-Za-z_]\w*)\s*\{")
WORD = re.compile(r"[A-Za-z_]\w*")
OWN_DECL = re.compile(r"(?<![\w.>])([A-Za-z_][\w:<>,]*)[\s*&]+([A-Za-z_]\w*)\s*(?:=|;|\[|\{|,|\))")
NOT_TYPES = {"return", "extern", "case", "delete", "else", "goto", "sizeof", "throw", "co_return"}
UNRANKED = "(no part)"


def part_of(path):
    """The ranked folder or part a file or folder path (relative, '/' or os.sep) lies in; UNRANKED
    for a split folder's file outside its parts; None outside the product folders."""
    names = path.replace(os.sep, "/").split("/")
    if names[0] in PARTS:
        sub = f"{names[0]}/{names[1]}" if len(names) > 1 else None
        return sub if sub in RANK else UNRANKED
    return names[0] if names[0] in RANK else None


def include_edges(root):
    """{(using part, used part): [file:line]}; a file of a split folder outside its parts is an
    edge from UNRANKED."""
    edges = collections.defaultdict(list)
    for top in dict.fromkeys(p.split("/")[0] for p in RANK):
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                src = part_of(rel)
                if src == UNRANKED:
                    edges[(UNRANKED, top)].append(rel)
                    continue
                with open(path, errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        dst = part_of(m.group(1)) if m else None
                        if dst and dst != src:
                            edges[(src, dst)].append(f"{rel}:{n}")
    return edges


def opening_comment(path):
    """The comment lines a file opens with, as one string."""
    lines = []
    with open(path, errors="replace") as f:
        for line in f:
            t = line.strip()
            if not t.startswith(("//", "/*", "*")):
                break
            lines.append(t)
    return " ".join(lines)


def owner_of(rel):
    """The folder, or a split folder's part, that owns a product file."""
    part = part_of(rel)
    return rel.split("/")[0] if part in (None, UNRANKED) else part


def internal_headers(root):
    """({header: owner}, [problem]) for the product's internal headers; a marker that names a
    folder other than the header's own is a problem."""
    headers, problems = {}, []
    for top in dict.fromkeys(p.split("/")[0] for p in RANK):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".hpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                owner = owner_of(rel)
                mark = INTERNAL_MARK.search(opening_comment(path))
                if mark and mark.group(1).rstrip("/") != owner:
                    problems.append(f"internal: {rel} is marked internal to {mark.group(1)} but lies in {owner}/")
                if mark or name.endswith("_internal.h"):
                    headers[rel] = owner
    return headers, problems


def internal_crossings(root):
    """({(header, using folder): [file:line]}, [problem]): includes of an internal header from
    outside its owner. The product folders, tests/ and bench/ are read; tests/<folder>/ counts as
    the folder (any part of it)."""
    headers, problems = internal_headers(root)
    crossings = collections.defaultdict(list)
    for rel, user, tested in product_files(root):
        with open(os.path.join(root, rel), errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = HEADER.match(line)
                owner = headers.get(m.group(1)) if m else None
                if owner is None or owner == user or (tested and owner.split("/")[0] == tested):
                    continue
                crossings[(m.group(1), user)].append(f"{rel}:{n}")
    return crossings, problems


def internal_variables(root, headers):
    """{variable: (header, owner, namespace or None)} for the variables the internal headers
    declare; a declaration inside `namespace N {` is N's."""
    names = {}
    for rel, owner in headers.items():
        space, depth = None, 0
        with open(os.path.join(root, rel), errors="replace") as f:
            for line in f:
                opened = NAMESPACE_OPEN.match(line) if space is None else None
                if opened:
                    space, depth = opened.group(1), 0
                if space:
                    # Braces inside the namespace (a struct's) do not close it.
                    depth += line.count("{") - line.count("}")
                    if depth <= 0 and not opened:
                        space = None
                for name in extern_names(line):
                    names.setdefault(name, (rel, owner, space))
    return names


def extern_names(line):
    """The variable names an `extern` declaration line declares: each of a list, or a function
    pointer's."""
    m = EXTERN_FN_POINTER.match(line)
    if m:
        return [m.group(1)]
    m = EXTERN_LINE.match(line)
    if not m:
        return []
    # The declarators are split at commas outside a template's or an array's brackets; each names
    # its variable last.
    parts, depth, start, text = [], 0, 0, m.group(1)
    for i, c in enumerate(text):
        if c in "<[":
            depth += 1
        elif c in ">]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [words[-1] for words in (WORD.findall(re.sub(r"\[[^\]]*\]", "", p)) for p in parts) if words]


def names_space(text, line, word, space):
    """Whether `word` on this line names namespace `space`'s variable: written `space::word`, or
    bare in a file that opens the namespace or uses it."""
    if re.search(rf"\b{space}::\s*{word}\b", line):
        return True
    return re.search(rf"^\s*(?:using\s+)?namespace\s+{space}\b", text, re.M) is not None


def code_words(line):
    """The identifiers of a line outside its // comment and its string and character literals,
    member names (after . or ->) left out."""
    line = re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', " ", line).split("//", 1)[0]
    return [m.group(0) for m in WORD.finditer(line)
            if not line[:m.start()].rstrip().endswith((".", "->"))]


def own_declarations(text):
    """Names a file declares for itself (`Type name =`, `Type* name;`, ...; an extern line is not
    one): a local or a file's own variable that shares an internal record's name is not a use."""
    names = set()
    for line in text.splitlines():
        if re.match(r"\s*extern\b", line):
            continue
        names.update(m.group(2) for m in OWN_DECL.finditer(line) if m.group(1) not in NOT_TYPES)
    return names


def internal_names(root):
    """{(variable, using folder): [file:line]}: an internal header's variable named outside its
    owner, with the users counted as internal_crossings counts them."""
    headers, _ = internal_headers(root)
    variables = internal_variables(root, headers)
    found = collections.defaultdict(list)
    for rel, user, tested in product_files(root):
        with open(os.path.join(root, rel), errors="replace") as f:
            text = f.read()
        own = own_declarations(text)
        for n, line in enumerate(text.splitlines(), 1):
            for word in code_words(line):
                hit = variables.get(word)
                if hit is None or word in own or (hit[2] and not names_space(text, line, word, hit[2])):
                    continue
                owner = hit[1]
                if owner == user or (tested and owner.split("/")[0] == tested):
                    continue
                found[(word, user)].append(f"{rel}:{n}")
    return found, variables


def product_files(root):
    """(file, user, tested folder or None) for the product folders, tests/ and bench/: a test under
    tests/<folder>/ uses as that folder's tests, bench/ as itself."""
    tops = list(dict.fromkeys(p.split("/")[0] for p in RANK)) + ["tests", "bench"]
    for top in tops:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                names = rel.split("/")
                tested = names[1] if names[0] == "tests" and len(names) > 2 else None
                user = "bench" if names[0] == "bench" else (f"tests/{tested}" if tested else owner_of(rel))
                yield rel, user, tested


def library_folder(path, build):
    """The unit a product library belongs to: a part's library is libpsx_<folder>_<part>.a, built
    in the part's own build folder or in its folder's; any other, the folder it is built in."""
    rel = os.path.relpath(os.path.dirname(path), build)
    top = rel.split(os.sep, 1)[0]
    name = os.path.basename(path)[len("libpsx_"):-len(".a")]
    for p in PARTS.get(top, []):
        if name == f"{top}_{p}":
            return f"{top}/{p}"
    part = part_of(rel)
    return part if part != UNRANKED else None


def link_edges(build):
    defs, needs = {}, collections.defaultdict(set)
    libs = []
    for dirpath, _, files in os.walk(build):
        for name in files:
            if name.startswith("libpsx_") and name.endswith(".a"):
                folder = library_folder(os.path.join(dirpath, name), build)
                if folder:
                    libs.append((folder, os.path.join(dirpath, name)))
    for folder, path in libs:
        out = subprocess.run(["nm", "-g", "--no-sort", path], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == "U":
                needs[folder].add(parts[1])
            elif len(parts) == 3 and parts[1] in "TDBRVWGSu":
                defs.setdefault(parts[2], folder)
    edges = collections.defaultdict(list)
    for folder, syms in needs.items():
        for s in sorted(syms):
            d = defs.get(s)
            if d and d != folder:
                edges[(folder, d)].append(s)
    return edges


def repeated_links(build):
    """{executable: [library named more than once on its link line]} from build.ninja."""
    path = os.path.join(build, "build.ninja")
    if not os.path.exists(path):
        return {}
    out, exe = {}, None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("build ") and "_EXECUTABLE_LINKER" in line:
                exe = line.split()[1].rstrip(":")
            elif exe and line.startswith("  LINK_LIBRARIES = "):
                libs = [w for w in line.split()[2:] if re.search(r"libpsx_\w+\.a$", w)]
                twice = sorted(l for l, n in collections.Counter(libs).items() if n > 1)
                if twice:
                    out[exe] = twice
            elif not line.startswith("  "):
                exe = None
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--build")
    ap.add_argument("--folder", action="append")
    ap.add_argument("--graph", action="store_true")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    kinds = [("include", include_edges(root))]
    if a.build:
        kinds.append(("link", link_edges(os.path.abspath(a.build))))
    if a.graph:
        print("digraph layers {")
        seen = set()
        for _, edges in kinds:
            for (src, dst) in edges:
                if (src, dst) not in seen:
                    seen.add((src, dst))
                    bad = src not in RANK or dst not in RANK or RANK[dst] >= RANK[src]
                    print(f'  "{src}" -> "{dst}"{" [color=red]" if bad else ""};')
        print("}")
        return 0
    broken = 0
    for kind, edges in kinds:
        for (src, dst), where in sorted(edges.items()):
            user = dst if src == UNRANKED else src
            if a.folder and user not in a.folder and user.split("/")[0] not in a.folder:
                continue
            if src == UNRANKED:
                broken += 1
                print(f"{kind}: {dst} has files in no part of {PARTS[dst]} ({len(where)}): " + ", ".join(where[:8]))
                continue
            if dst == UNRANKED or RANK[dst] >= RANK[src]:
                broken += 1
                print(f"{kind}: {src} uses {dst} ({len(where)}): " + ", ".join(where[:8]))
    crossings, problems = internal_crossings(root)
    for line in problems:
        broken += 1
        print(line)
    for (header, user), where in sorted(crossings.items()):
        if a.folder and user not in a.folder and user.split("/")[0] not in a.folder:
            continue
        broken += 1
        print(f"internal: {user} includes {header}, internal to {internal_headers(root)[0][header]}/ "
              f"({len(where)}): " + ", ".join(where[:8]))
    named, variables = internal_names(root)
    for (name, user), where in sorted(named.items()):
        if a.folder and user not in a.folder and user.split("/")[0] not in a.folder:
            continue
        broken += 1
        header, owner = variables[name][:2]
        print(f"internal: {user} names {name} of {header}, internal to {owner}/ ({len(where)}): "
              + ", ".join(where[:8]))
    if a.build and not a.folder:
        for exe, libs in sorted(repeated_links(os.path.abspath(a.build)).items()):
            broken += 1
            print(f"link line: {exe} names {', '.join(os.path.basename(l) for l in libs)} more than once")
    print("layering: " + ("holds" if not broken else
                          f"{broken} upward or sideways uses, internal-header crossings or repeated links"))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
