#!/usr/bin/env python3
"""Checks the dynamic symbols a shared library defines against an allowlist.

Each exported symbol is reduced to its owner: the class or function of the framework it belongs
to (tvx::Value for a member of tvx::Value or of a class nested in it, CNSConsentInformation for
its typeinfo, std for a standard-library instantiation). Every owner must match a pattern of the
allowlist (Python regular expressions, matched whole; '#' starts a comment).

usage: check_exported_symbols.py <library.so> <allowlist>
"""
import re
import subprocess
import sys

# Special names before the entity: vtable, VTT, typeinfo, typeinfo name, guard variable,
# TLS init/wrapper, reference temporary.
SPECIAL = re.compile(r"^(TV|TT|TI|TS|GV|TH|TW|GR)")
# Thunks: non-virtual (Th<offset>_) and virtual (Tv<offset>_<offset>_); construction vtables.
THUNK = re.compile(r"^(Thn?\d+_|Tvn?\d+_n?\d+_|Tcn?\d+_n?\d+_n?\d+_n?\d+_)")
STD_ABBREVIATIONS = ("St", "Sa", "Sb", "Ss", "Si", "So", "Sd")


def source_name(text):
    """Reads <length><identifier>; returns (identifier, rest) or (None, text)."""
    m = re.match(r"(\d+)", text)
    if not m:
        return None, text
    n = int(m.group(1))
    start = len(m.group(1))
    return text[start:start + n], text[start + n:]


def owner(mangled):
    """The owner of an Itanium-mangled name, or the plain name of an unmangled symbol."""
    if not mangled.startswith("_Z"):
        return mangled
    text = mangled[2:]
    text = THUNK.sub("", text, count=1)
    text = SPECIAL.sub("", text, count=1)
    if text.startswith("Z"):  # an entity local to a function: owned by that function's owner
        return owner("_Z" + text[1:])
    if text.startswith("L"):  # internal linkage
        text = text[1:]
    if text.startswith(STD_ABBREVIATIONS):
        return "std"
    if text.startswith("N"):
        text = re.sub(r"^N[rVK]*[RO]?", "", text)
        if text.startswith(STD_ABBREVIATIONS):
            return "std"
        parts = []
        while len(parts) < 2:
            name, rest = source_name(text)
            if name is None:
                break
            parts.append(name)
            text = rest
            if parts[0] != "tvx":  # a global class or function owns what it holds
                break
        if not parts:
            return "?" + mangled
        return "::".join(parts)
    name, _ = source_name(text)
    return name if name is not None else "?" + mangled


def main():
    library, allowlist = sys.argv[1], sys.argv[2]
    patterns = []
    with open(allowlist) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                patterns.append(re.compile(line))
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    owners = {}
    for symbol in symbols:
        owners.setdefault(owner(symbol), []).append(symbol)
    unexpected = sorted(o for o in owners if not any(p.fullmatch(o) for p in patterns))
    print(f"{library}: {len(symbols)} exported symbols, {len(owners)} owners")
    for o in sorted(owners):
        print(f"  {len(owners[o]):5d}  {o}")
    if unexpected:
        print("Exported but not in the allowlist (" + allowlist + "):")
        for o in unexpected:
            demangled = subprocess.run(["c++filt", owners[o][0]], capture_output=True, text=True).stdout.strip()
            print(f"  {o}  ({len(owners[o])} symbols, e.g. {demangled})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
