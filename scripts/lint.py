#!/usr/bin/env python3
"""The lint gate behind scripts/lint.sh: clang-format over every tracked C++ file, the tree's own
conventions (CONVENTIONS) over the same files, clang-tidy over the program's sources, in
parallel. Every finding is printed with its file; the exit status is 1 when there is any, or when
clang-tidy could not check a file. "Tracked" is what git lists; without git, or in a tree without
.git, the same files are found by walking the tree.

A source that clang-tidy found clean is remembered in BUILD/lint-cache under a key made of its
compile command and the bytes of every project file it includes, so a second run checks only
what changed. Findings are never remembered: they show on every run until fixed."""

import concurrent.futures
import fnmatch
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_FOLDERS = ("app/", "knowledge/", "platform/", "reportmail/")


def ignored_patterns():
    """The root .gitignore's patterns as (anchored, directories only, glob); negations are not
    used in this tree and are left out."""
    try:
        lines = (ROOT / ".gitignore").read_text(encoding="utf-8").splitlines()
    except OSError:
        return []
    patterns = []
    for line in lines:
        line = line.strip()
        if not line or line.startswith(("#", "!")):
            continue
        directories_only = line.endswith("/")
        line = line.rstrip("/")
        # As in git: a slash at the start or in the middle ties the pattern to the root.
        patterns.append(("/" in line, directories_only, line.lstrip("/")))
    return patterns


def listed_files(*patterns):
    """The tree's files whose names match one of patterns, as git would track them: a tree
    without git (or unpacked from a release archive, without .git) is walked, leaving out .git,
    build trees (any folder with a CMakeCache.txt) and what .gitignore leaves out."""
    ignored = ignored_patterns()

    def is_ignored(relative, is_directory):
        return any(fnmatch.fnmatchcase(relative if anchored else relative.rsplit("/", 1)[-1],
                                       glob)
                   for anchored, directories_only, glob in ignored
                   if is_directory or not directories_only)

    found = []
    for folder, subfolders, files in os.walk(ROOT):
        base = os.path.relpath(folder, ROOT)
        base = "" if base == "." else base + "/"
        subfolders[:] = sorted(
            name for name in subfolders
            if name != ".git" and not is_ignored(base + name, True)
            and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt")))
        found.extend(base + name for name in sorted(files)
                     if any(fnmatch.fnmatchcase(name, pattern) for pattern in patterns)
                     and not is_ignored(base + name, False))
    return found


def tracked(*patterns):
    if (ROOT / ".git").exists() and shutil.which("git"):
        out = subprocess.run(["git", "ls-files", "-z", *patterns], cwd=ROOT, check=True,
                             capture_output=True).stdout
        return [name for name in out.decode().split("\0") if name]
    return listed_files(*patterns)


def format_findings(files, jobs):
    """Files that clang-format would change, each with the first line it would change."""
    def check(batch):
        run = subprocess.run(["clang-format", "--dry-run", "--Werror", *batch], cwd=ROOT,
                             capture_output=True, text=True)
        return run.returncode, run.stderr

    batches = [files[i:i + 16] for i in range(0, len(files), 16)]
    findings, problems = {}, []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for code, err in pool.map(check, batches):
            for line in err.splitlines():
                if line.endswith("[-Wclang-format-violations]"):
                    name, number = line.split(":")[:2]
                    findings.setdefault(os.path.relpath(name, ROOT), number)
            if code != 0 and "[-Wclang-format-violations]" not in err:
                problems.append(err.strip())
    return findings, problems


# Rules of the tree that no compiler checks: (what is looked for, where it must not appear, why).
CONVENTIONS = (
    (re.compile(r"\bQ(TRY_\w+|VERIFY\w*|COMPARE\w*)\s*\("), ("tests/",),
     "Qt Test's checks report nowhere in the GoogleTest runner: a failure passes silently; "
     "use EXPECT_/ASSERT_ (with QTest::qWaitFor to wait)"),
    (re.compile(r"\b(getenv|qEnvironmentVariable\w*)\s*\("), ("knowledge/", "reportmail/", "platform/"),
     "settings from outside are read once, in app/Settings.cpp, and handed down"),
    (re.compile(r"#\s*include\s*[<\"](curl/|sqlite3\.h|sqlcipher/|libpq-fe\.h|mdbtools\.h|libsecret/|openssl/|xlsxwriter|zip\.h)"),
     ("knowledge/", "reportmail/", "app/"),
     "a library's header stays inside its platform/ folder"),
)


# Which folders a folder may include from, so that the tree depends one way: the knowledge
# core's search on its root, its store on the search, the old-file conversion on the store, the
# spreadsheet exchange on the store and the conversion's bulk import; the
# report mail's sending on its root; the windows on everything of their side; platform/ on
# nothing of ours above it. A folder missing here (app/, tests/, bench/) may include anything.
LAYER_ALLOWED = {
    "platform": ("platform",),
    "knowledge": ("platform", "knowledge"),
    "knowledge/search": ("platform", "knowledge", "knowledge/search"),
    "knowledge/store": ("platform", "knowledge", "knowledge/search", "knowledge/store"),
    "knowledge/legacy": ("platform", "knowledge", "knowledge/search", "knowledge/store",
                         "knowledge/legacy"),
    "knowledge/exchange": ("platform", "knowledge", "knowledge/search", "knowledge/store",
                           "knowledge/legacy", "knowledge/exchange"),
    "knowledge/window": ("platform", "knowledge", "knowledge/search", "knowledge/store",
                         "knowledge/legacy", "knowledge/exchange", "knowledge/window"),
    "reportmail": ("platform", "reportmail", "knowledge", "knowledge/search", "knowledge/store"),
    "reportmail/send": ("platform", "reportmail", "reportmail/send", "knowledge",
                        "knowledge/search", "knowledge/store"),
    "reportmail/suggest": ("platform", "reportmail", "reportmail/send", "reportmail/suggest",
                           "knowledge", "knowledge/search", "knowledge/store"),
    "reportmail/window": ("platform", "reportmail", "reportmail/send", "reportmail/suggest",
                          "reportmail/window", "knowledge", "knowledge/search", "knowledge/store"),
}
PROJECT_INCLUDE = re.compile(r'#\s*include\s*"((?:platform|knowledge|reportmail|app)/[^"]+)"')


def layer_of(name):
    """The LAYER_ALLOWED key a file belongs to: its top folder and, below knowledge/ and
    reportmail/, the concern folder it sits in (platform/'s sub-folders all count as one)."""
    parts = name.split("/")
    if parts[0] in ("knowledge", "reportmail") and len(parts) > 2:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def layer_findings(files):
    """Includes that run against the tree's direction, as "file:line: why"."""
    findings = []
    for name in files:
        allowed = LAYER_ALLOWED.get(layer_of(name))
        if allowed is None:
            continue
        text = (ROOT / name).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = PROJECT_INCLUDE.search(line.split("//")[0])
            if match and layer_of(match.group(1)) not in allowed:
                findings.append(f"{name}:{number}: {layer_of(name)}/ may not include "
                                f"{match.group(1)} (the folders depend one way; see "
                                "CONTRIBUTING.md)")
    return findings


def convention_findings(files):
    """Lines that break one of CONVENTIONS, as "file:line: why"."""
    findings = []
    for name in files:
        rules = [(pattern, why) for pattern, folders, why in CONVENTIONS
                 if name.startswith(folders)]
        if not rules:
            continue
        text = (ROOT / name).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            code = line.split("//")[0]
            findings.extend(f"{name}:{number}: {why}" for pattern, why in rules
                            if pattern.search(code))
    return findings


def dependencies(build):
    """Each object's project files (source first), from the build's own dependency records."""
    out = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True,
                         text=True, check=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            current = deps.setdefault(line.split(":")[0], [])
        elif current is not None:
            path = line.strip()
            if path.startswith(str(ROOT) + "/"):
                current.append(path)
    return {files[0]: files for files in deps.values() if files}


def cache_key(command, files, salt):
    digest = hashlib.sha256(salt)
    digest.update(command.encode())
    for name in files:
        try:
            digest.update(name.encode() + b"\0" + pathlib.Path(name).read_bytes())
        except OSError:
            return None
    return digest.hexdigest()


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    # As many at once as the builds use (CMAKE_BUILD_PARALLEL_LEVEL), else one per core.
    jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 4)
    failed = False

    findings, problems = format_findings(tracked("*.cpp", "*.h"), jobs)
    for name, line in sorted(findings.items()):
        print(f"clang-format: {name}:{line}: not formatted; run clang-format -i {name}")
    for problem in problems:
        print(f"clang-format: {problem}", file=sys.stderr)
    failed |= bool(findings or problems)

    broken = convention_findings(tracked("*.cpp", "*.h")) + layer_findings(tracked("*.cpp", "*.h"))
    for line in broken:
        print(f"convention: {line}")
    failed |= bool(broken)

    commands = {entry["file"]: entry["command"]
                for entry in json.loads((build / "compile_commands.json").read_text())}
    deps = dependencies(build)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
    salt = version + (ROOT / ".clang-tidy").read_bytes()
    cache = build / "lint-cache"
    cache.mkdir(exist_ok=True)

    sources = [name for name in tracked("*.cpp") if name.startswith(SOURCE_FOLDERS)]
    todo = []
    for name in sources:
        path = str(ROOT / name)
        # A source the build has not compiled has no dependency record: always checked.
        key = cache_key(commands[path], deps[path], salt) if path in deps and path in commands \
            else None
        if key is None or not (cache / key).exists():
            todo.append((name, key))
    # The slowest files first, so that the last one does not start when the others are done.
    todo.sort(key=lambda item: -(ROOT / item[0]).stat().st_size)

    def tidy(item):
        name, key = item
        run = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", name], cwd=ROOT,
                             capture_output=True, text=True)
        return name, key, run.returncode, run.stdout + run.stderr

    tidy_findings = set()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, key, code, output in pool.map(tidy, todo):
            found = {os.path.relpath(line, ROOT) if line.startswith("/") else line
                     for line in output.splitlines()
                     if line.startswith("/") and (": warning: " in line or ": error: " in line)}
            tidy_findings |= found
            if code != 0 and not found:
                print(f"clang-tidy: could not check {name}:\n{output}", file=sys.stderr)
                failed = True
            elif not found and key:
                (cache / key).touch()
    for line in sorted(tidy_findings):
        print(f"clang-tidy: {line}")
    failed |= bool(tidy_findings)

    checked = len(todo)
    print(f"lint: {'findings above' if failed else 'clean'} "
          f"(clang-tidy checked {checked} of {len(sources)} sources; the rest were unchanged)",
          file=sys.stderr if failed else sys.stdout)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
