#!/usr/bin/env python3
"""The layers of the code, checked against the table that the developer guide gives.

The table ("### The layers" in docs/developer-guide.md) lists the layers from the bottom up with
their folders, libraries and what they need. From it:

- every folder that holds sources belongs to one layer;
- a source includes headers of its own layer or of the layers below it only; the server only
  where the layer's needs name it, the module only by name where a layer's needs say so;
- a library or program (placed by the table's libraries, else by its folder) links project
  targets of its own layer or below it only, under the same rules;
- a layer that needs Qt Core (and no widgets) neither includes nor links Qt Gui, Widgets or
  Print Support.

Usage: check_layers.py SOURCE_DIR. Prints every wrong edge and exits 1 when there is any.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
# Folders that are not part of the product's layers.
OUTSIDE = ("tests", "bench", "fuzz", "build", "docs", "scripts", "cmake", "packaging", "forms")
WIDGET_QT = ("QtWidgets", "QtGui", "QtPrintSupport")
WIDGET_TARGETS = ("Qt6::Widgets", "Qt6::Gui", "Qt6::PrintSupport")


def expand(folder):
    """`host/sdk/{a,b}` -> host/sdk/a, host/sdk/b."""
    m = re.match(r"^(.*)\{([^}]*)\}(.*)$", folder)
    if not m:
        return [folder]
    return [m.group(1) + part.strip() + m.group(3) for part in m.group(2).split(",")]


def read_table(root):
    """The layers from the bottom up."""
    path = os.path.join(root, "docs", "developer-guide.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("### The layers")
    if start < 0:
        sys.exit(f"{path}: no section 'The layers'")
    layers = []
    for line in text[start:].splitlines()[1:]:
        if line.startswith("#"):
            break
        if not line.startswith("|") or line.startswith("|---") or "| layer |" in line:
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 4:
            continue
        name, folders, libraries, needs = cells[:4]
        layers.append({
            "name": name,
            "folders": [x for f in re.findall(r"`([^`]+)`", folders) for x in expand(f)],
            "libraries": re.findall(r"`([^`]+)`", libraries),
            "needs": needs,
            # Needs neither widgets nor the SDK's widget part ("the SDK core" is fine).
            "core_only": "Widgets" not in needs and not re.search(r"the SDK\b(?! core)", needs),
        })
    if not layers:
        sys.exit(f"{path}: the layers table is empty")
    return layers


def layer_of(layers, relpath):
    best, best_len = None, -1
    for i, layer in enumerate(layers):
        for folder in layer["folders"]:
            if (relpath == folder or relpath.startswith(folder + "/")) and len(folder) > best_len:
                best, best_len = i, len(folder)
    return best


def forbidden(layers, user, used, used_path):
    """Why layer `user` may not reach layer `used` (at `used_path`), or None."""
    if used > user:
        return "a layer above it"
    u, d = layers[user], layers[used]
    # The server is reached through the service call; only a layer whose needs name it links it.
    if used != user and d["name"] == "the server" and "the server" not in u["needs"]:
        return "the server, which this layer reaches only through the service call"
    # The host program knows the module only by name, beside what its needs name.
    if "only by name" in u["needs"] and "module" in d["name"]:
        allowed = re.findall(r"`([^`]+)`", u["needs"])
        if not any(used_path == a or used_path.startswith(a + "/") for a in allowed):
            return "the module, which this layer loads only by name"
    return None


def is_build(root, top):
    """A build tree inside the sources (build, build-asan, ...): generated files, not ours."""
    return top.startswith("build") or os.path.exists(os.path.join(root, top, "CMakeCache.txt"))


def product_folders(root):
    """(folder relative to root, its file names) for every folder of the product's layers."""
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        top = rel.split(os.sep)[0]
        if rel != "." and (top in OUTSIDE or top.startswith(".") or is_build(root, top)):
            dirnames[:] = []
            continue
        yield rel, filenames


def source_files(root):
    for rel, filenames in product_folders(root):
        for name in filenames:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    layers = read_table(root)
    files = sorted(source_files(root))
    problems = []

    headers = {}
    for path in files:
        if path.endswith(".h"):
            headers.setdefault(os.path.basename(path), []).append(path)

    for path in files:
        mine = layer_of(layers, path)
        if mine is None:
            problems.append(f"{path}: its folder is in no layer of the table in "
                            f"docs/developer-guide.md (add the folder to its layer)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
                if not m:
                    continue
                name = m.group(2)
                if m.group(1) == "<":
                    if layers[mine]["core_only"] and name.split("/")[0] in WIDGET_QT or (
                            layers[mine]["core_only"] and name in ("QWidget", "QApplication")):
                        problems.append(f"{path}:{number}: includes <{name}>, but "
                                        f"'{layers[mine]['name']}' needs no widgets")
                    continue
                candidates = headers.get(os.path.basename(name), [])
                if not candidates:
                    continue  # generated (forms, moc) or from a library
                same = [c for c in candidates if os.path.dirname(c) == os.path.dirname(path)]
                target = (same or candidates)[0]
                theirs = layer_of(layers, target)
                if theirs is None:
                    continue
                why = forbidden(layers, mine, theirs, target)
                if why:
                    problems.append(f"{path}:{number}: includes {target} of "
                                    f"'{layers[theirs]['name']}', {why}")

    # Link edges, from the CMake files of the layers' folders.
    targets = {}
    links = []
    for rel, filenames in product_folders(root):
        if "CMakeLists.txt" not in filenames:
            continue
        with open(os.path.join(root, rel, "CMakeLists.txt"), encoding="utf-8") as f:
            cmake = re.sub(r"#[^\n]*", "", f.read())
        folder = "" if rel == "." else rel.replace(os.sep, "/")
        for m in re.finditer(r"add_(?:library|executable)\s*\(\s*([\w.-]+)", cmake):
            targets[m.group(1)] = folder
        # A target whose headers live in a subfolder (its public include path) is at home there.
        for m in re.finditer(r"target_include_directories\s*\(\s*([\w.-]+)\s+PUBLIC\s+"
                             r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/([\w/]+)", cmake):
            if m.group(1) in targets:
                targets[m.group(1)] = folder + "/" + m.group(2)
        for m in re.finditer(r"target_link_libraries\s*\(\s*([\w.-]+)([^)]*)\)", cmake):
            deps = [d for d in re.split(r"\s+", m.group(2))
                    if d and d not in ("PUBLIC", "PRIVATE", "INTERFACE")]
            links.append((folder, m.group(1), deps))
    def target_layer(target, folder):
        for i, layer in enumerate(layers):
            if target in layer["libraries"]:
                return i
        return layer_of(layers, folder + "/x") if folder else None

    for folder, target, deps in links:
        owner = targets.get(target, folder)
        mine = target_layer(target, owner)
        if mine is None:
            continue
        for dep in deps:
            dep = re.sub(r'^"?\$<LINK_LIBRARY:[^,]+,([^>]+)>"?$', r"\1", dep)
            if dep in WIDGET_TARGETS and layers[mine]["core_only"]:
                problems.append(f"{folder or '.'}/CMakeLists.txt: {target} links {dep}, but "
                                f"'{layers[mine]['name']}' needs no widgets")
                continue
            if dep not in targets:
                continue
            theirs = target_layer(dep, targets[dep])
            if theirs is None:
                continue
            why = forbidden(layers, mine, theirs, targets[dep])
            if why:
                problems.append(f"{folder or '.'}/CMakeLists.txt: {target} links {dep} of "
                                f"'{layers[theirs]['name']}', {why}")

    for p in problems:
        print(p)
    print(f"{len(files)} sources in {len(layers)} layers: "
          f"{'no wrong edge' if not problems else str(len(problems)) + ' wrong edges'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
