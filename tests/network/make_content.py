#!/usr/bin/env python3
"""Writes the bad-network tests' content folder: many small files, one large file and the members
of one package, from a fixed seed so that every run serves the same bytes."""
import argparse
import os
import random


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("out")
    p.add_argument("--small", type=int, default=300)
    p.add_argument("--large-mib", type=int, default=50)
    p.add_argument("--members", type=int, default=200)
    p.add_argument("--seed", type=int, default=28)
    a = p.parse_args()
    rng = random.Random(a.seed)
    for i in range(a.small):
        write(f"{a.out}/assets/small/file{i:03d}.bin", rng.randbytes(rng.randint(512, 32 << 10)))
    for i in range(a.members):
        write(f"{a.out}/assets/pack/member{i:03d}.bin", rng.randbytes(rng.randint(256, 16 << 10)))
    big = f"{a.out}/assets/large/large.bin"
    os.makedirs(os.path.dirname(big), exist_ok=True)
    with open(big, "wb") as f:
        for _ in range(a.large_mib):
            f.write(rng.randbytes(1 << 20))


if __name__ == "__main__":
    main()
