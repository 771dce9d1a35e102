#!/usr/bin/env python3
"""Checks the product's layering: a folder may include headers of, and link symbols from, only
folders ranked below it (an earlier layer, or an earlier place in its own layer's list).

  layer_check.py [--root DIR] [--build DIR] [--folder F]... [--graph]

--build also reads the static libraries with nm and checks which library defines each symbol that
another one needs, and reads the build's link lines: a product library named twice on one
executable's line means the target graph has a cycle or a suite lists what its support brings. --folder (repeatable) limits the check to those folders' own uses; without
it every folder is checked. --graph prints the folder graph in Graphviz form instead of checking.
Folders split into parts (PARTS) are checked inside as well: a part may use only the parts
listed before it, so includes (and, with --build, the symbols of the parts' libraries
libpsx_<folder>_<part>.a) from a lower part to a higher one are reported like a folder's.
Exit 0 when nothing breaks the order, 1 otherwise."""
import argparse, collections, os, re, subprocess, sys

# Layers from the bottom; inside a layer, a folder may use the folders listed before it.
LAYERS = [
    ["platform"],
    ["core"],
    ["cop", "gpu", "spu", "cdrom", "sio"],
    ["exec"],
    ["machine"],
    ["config", "diag", "state", "mods", "content", "enhance"],
    ["render_gl", "render_vk"],
    ["launcher", "menu", "host", "app"],
]
RANK = {f: (i, j) for i, layer in enumerate(LAYERS) for j, f in enumerate(layer)}
# Folders made of parts, each part a subfolder and a library of its own, bottom first: a part
# uses only the parts before it (host/: app and startup on top).
PARTS = {
    "host": ["osd", "cards", "disc", "video", "audio", "input", "replay", "savestate", "frame",
             "netplay", "launcher", "menu", "debug", "startup", "app"],
}
PART_RANK = {f"{top}/{p}": k for top, parts in PARTS.items() for k, p in enumerate(parts)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/(?:([A-Za-z0-9_]+)/)?')


def unit_of(top, sub):
    """The checked unit a path under `top` belongs to: "top/sub" for a part, else the folder."""
    return f"{top}/{sub}" if sub and f"{top}/{sub}" in PART_RANK else top


def part_rank(unit):
    """A part's place in its folder; what sits in the split folder itself ranks above its parts."""
    return PART_RANK.get(unit, len(PARTS.get(unit, [])))


def upward(src, dst):
    """Whether src using dst breaks the order: inside a split folder the parts' order decides,
    across folders the layers' (a part ranks as its folder there)."""
    s_top, d_top = src.split("/")[0], dst.split("/")[0]
    if s_top == d_top:
        return src != dst and part_rank(dst) >= part_rank(src)
    return RANK[d_top] >= RANK[s_top]


def folder_of(path):
    top = path.split(os.sep, 1)[0]
    return top if top in RANK else None


def include_edges(root):
    edges = collections.defaultdict(list)
    for top in RANK:
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith((".c", ".cpp", ".h", ".hpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                parts = rel.split(os.sep)
                src = unit_of(top, parts[1] if len(parts) > 2 else None)
                with open(path, errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in RANK:
                            continue
                        dst = unit_of(m.group(1), m.group(2))
                        if dst != src:
                            edges[(src, dst)].append(f"{rel}:{n}")
    return edges


def library_folder(path, build):
    """The unit a product library belongs to: its folder, or "top/part" for a part's library
    (libpsx_<top>_<part>.a)."""
    rel = os.path.relpath(path, build)
    top = folder_of(rel)
    name = os.path.basename(path)[len("libpsx_"):-len(".a")]
    for part in PARTS.get(top, []):
        if name == f"{top}_{part}":
            return f"{top}/{part}"
    return top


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
                    bad = upward(src, dst)
                    print(f'  "{src}" -> "{dst}"{" [color=red]" if bad else ""};')
        print("}")
        return 0
    broken = 0
    for kind, edges in kinds:
        for (src, dst), where in sorted(edges.items()):
            if a.folder and src not in a.folder and src.split("/")[0] not in a.folder:
                continue
            if upward(src, dst):
                broken += 1
                print(f"{kind}: {src} uses {dst} ({len(where)}): " + ", ".join(where[:8]))
    if a.build and not a.folder:
        for exe, libs in sorted(repeated_links(os.path.abspath(a.build)).items()):
            broken += 1
            print(f"link line: {exe} names {', '.join(os.path.basename(l) for l in libs)} more than once")
    print("layering: " + ("holds" if not broken else f"{broken} upward or sideways uses or repeated links"))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
