#!/usr/bin/env python3
"""Writes the synthetic applications the benchmark packs and unpacks.

    make_app.py full <main module DLL> <folder>
    make_app.py single <main module DLL> <size in bytes> <folder>

"full" has the shape of a large real application: 1,832 files in 89
directories, 38 entries at the top level, the deepest file five directories
down, the longest name 91 characters, one empty file and 156,586,660 bytes in
all, the first of them a 70,368,768-byte main module. "single" is the main
module alone, padded to the size given.

The main module is the DLL given with bytes appended after its image: the
loader maps only the image, so it still loads and exports run_code, and the
packing tool and the launcher treat the padding as any other data.

Everything is deterministic: the same DLL gives the same folder, byte for
byte. Names are ASCII. The folder is emptied first.
"""

import hashlib
import os
import shutil
import sys

MAIN_MODULE_NAME = "bench_app.dll"

FILE_COUNT = 1832
DIRECTORY_COUNT = 89  # below the application's folder
TOP_LEVEL_ENTRIES = 38
TOP_LEVEL_DIRECTORIES = 12
DEEPEST_LEVEL = 5  # directories above the deepest file
LONGEST_NAME = 91  # units of the longest archive name (path with backslashes)
TOTAL_BYTES = 156_586_660
MAIN_MODULE_BYTES = 70_368_768
LARGE_FILE_SIZES = [13_900_000, 8_700_000, 5_600_000, 4_100_000, 2_900_000,
                    2_300_000, 1_700_000, 1_250_000]

TOP_DIRECTORY_NAMES = ["assets", "config", "data", "docs", "fonts", "lib",
                       "locale", "modules", "plugins", "resources", "shaders",
                       "tools"]
WORDS = ["core", "ui", "net", "io", "gfx", "text", "util", "extra", "common",
         "base", "media", "audio", "codec", "sql", "xml", "json", "crypto",
         "image", "view", "model"]
EXTENSIONS = ["dll", "pyd", "dat", "json", "png", "txt", "bin", "xml", "cfg",
              "qm"]

POOL_BYTES = 1 << 20


class Random:
    """A 64-bit xorshift generator: the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        self.state = x
        return x

    def below(self, limit):
        return self.next() % limit

    def uniform(self):
        return self.next() / 2.0**64


def make_pool():
    """1 MiB of bytes that look random, from SHA-256 in counter mode."""
    blocks = []
    for counter in range(POOL_BYTES // 32):
        blocks.append(hashlib.sha256(counter.to_bytes(8, "little")).digest())
    return b"".join(blocks)


def write_bytes(path, size, pool, start):
    """Writes `size` bytes of the pool, from `start` on and round again."""
    with open(path, "wb") as out:
        at = start % POOL_BYTES
        left = size
        while left > 0:
            piece = pool[at:at + left]
            out.write(piece)
            left -= len(piece)
            at = 0


def write_main_module(dll_path, folder, size, pool):
    with open(dll_path, "rb") as dll:
        image = dll.read()
    if len(image) > size:
        sys.exit(f"make_app: {dll_path} is larger than {size} bytes")
    path = os.path.join(folder, MAIN_MODULE_NAME)
    with open(path, "wb") as out:
        out.write(image)
    padding = size - len(image)
    with open(path, "ab") as out:
        left = padding
        while left > 0:
            piece = pool[:min(left, POOL_BYTES)]
            out.write(piece)
            left -= len(piece)


def plan_directories(rng):
    """The directories as tuples of components, parents before children."""
    directories = [(name,) for name in TOP_DIRECTORY_NAMES]
    # One chain reaches the deepest level.
    chain = ("lib",)
    for level in range(2, DEEPEST_LEVEL + 1):
        chain = chain + (f"{WORDS[level]}{level}",)
        directories.append(chain)
    used = set(directories)
    while len(directories) < DIRECTORY_COUNT:
        parent = directories[rng.below(len(directories))]
        if len(parent) >= DEEPEST_LEVEL:
            continue
        child = parent + (f"{WORDS[rng.below(len(WORDS))]}{rng.below(100)}",)
        if child in used:
            continue
        used.add(child)
        directories.append(child)
    return directories


def plan_files(rng, directories):
    """The files other than the main module, as (components, size) pairs."""
    top_level_files = TOP_LEVEL_ENTRIES - TOP_LEVEL_DIRECTORIES - 1
    places = [()] * top_level_files
    # Every directory holds a file, so that unpacking creates every one.
    places += list(directories)
    while len(places) < FILE_COUNT - 1:
        places.append(directories[rng.below(len(directories))])
    files = []
    for index, place in enumerate(places):
        extension = EXTENSIONS[rng.below(len(EXTENSIONS))]
        stem = f"{WORDS[rng.below(len(WORDS))]}_{index:04d}"
        files.append([place + (f"{stem}.{extension}",), 0])

    # Sizes: a few large files, the rest spread evenly on a log scale between
    # 64 bytes and 256 KiB, then scaled to the total; one file stays empty.
    large = {}
    while len(large) < len(LARGE_FILE_SIZES):
        large.setdefault(1 + rng.below(len(files) - 1), LARGE_FILE_SIZES[len(large)])
    small_indexes = [i for i in range(1, len(files)) if i not in large]
    raw = {i: 64 * 4096.0 ** rng.uniform() for i in small_indexes}
    small_total = TOTAL_BYTES - MAIN_MODULE_BYTES - sum(large.values())
    scale = small_total / sum(raw.values())
    for index, size in large.items():
        files[index][1] = size
    for index, size in raw.items():
        files[index][1] = max(1, int(size * scale))
    # The rounding's remainder goes to the largest file; files[0] is empty.
    remainder = TOTAL_BYTES - MAIN_MODULE_BYTES - sum(f[1] for f in files)
    largest = max(range(len(files)), key=lambda i: files[i][1])
    files[largest][1] += remainder
    return files


def stretch_deepest_name(files):
    """Gives the first file at the deepest level a name of the longest
    length; all other names are shorter by construction."""
    for entry in files:
        components = entry[0]
        if len(components) == DEEPEST_LEVEL + 1:
            folder_part = "\\".join(components[:-1]) + "\\"
            stem, extension = components[-1].rsplit(".", 1)
            filler = LONGEST_NAME - len(folder_part) - len(stem) - len(extension) - 1
            name = stem + "_" + "x" * (filler - 1) + "." + extension
            entry[0] = components[:-1] + (name,)
            return
    sys.exit("make_app: no file at the deepest level")


def describe(folder):
    """The shape of the folder as written, to check it and to report it."""
    files = directories = empty = total = 0
    longest = deepest = 0
    for root, folders, names in os.walk(folder):
        relative = os.path.relpath(root, folder)
        directories += len(folders)
        for name in names:
            path = name if relative == "." else os.path.join(relative, name)
            archive_name = path.replace(os.sep, "\\")
            size = os.path.getsize(os.path.join(root, name))
            files += 1
            total += size
            empty += size == 0
            longest = max(longest, len(archive_name))
            deepest = max(deepest, archive_name.count("\\"))
    return {
        "files": files,
        "directories": directories,
        "top_level_entries": len(os.listdir(folder)),
        "deepest_backslashes": deepest,
        "longest_name": longest,
        "empty_files": empty,
        "total_bytes": total,
        "main_module_bytes": os.path.getsize(os.path.join(folder, MAIN_MODULE_NAME)),
    }


def make_full(dll_path, folder, pool):
    rng = Random(0x6F6E6566696C6531)
    directories = plan_directories(rng)
    files = plan_files(rng, directories)
    stretch_deepest_name(files)
    for directory in directories:
        os.makedirs(os.path.join(folder, *directory), exist_ok=True)
    write_main_module(dll_path, folder, MAIN_MODULE_BYTES, pool)
    for index, (components, size) in enumerate(files):
        write_bytes(os.path.join(folder, *components), size, pool, index * 7919)
    shape = describe(folder)
    wanted = {
        "files": FILE_COUNT,
        "directories": DIRECTORY_COUNT,
        "top_level_entries": TOP_LEVEL_ENTRIES,
        "deepest_backslashes": DEEPEST_LEVEL,
        "longest_name": LONGEST_NAME,
        "empty_files": 1,
        "total_bytes": TOTAL_BYTES,
        "main_module_bytes": MAIN_MODULE_BYTES,
    }
    if shape != wanted:
        sys.exit(f"make_app: the folder came out as {shape}, not {wanted}")
    return shape


def main(argv):
    if len(argv) == 4 and argv[1] == "full":
        dll_path, folder, size = argv[2], argv[3], None
    elif len(argv) == 5 and argv[1] == "single":
        dll_path, size, folder = argv[2], int(argv[3]), argv[4]
    else:
        sys.exit(__doc__)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    pool = make_pool()
    if size is None:
        shape = make_full(dll_path, folder, pool)
    else:
        write_main_module(dll_path, folder, size, pool)
        shape = describe(folder)
    print(" ".join(f"{key}={value}" for key, value in shape.items()))


if __name__ == "__main__":
    main(sys.argv)
