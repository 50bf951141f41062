"""A batch chain's own -o words as templates of its outputs' names:
``-thumbnail 480 0 -o out/{stem}-480.webp -thumbnail 960 0 -o out/{stem}-960.jpg``
writes two files for every input, in one run of the chain.

The fields: {stem} (the input's name without its extension), {ext} (its
extension, without the dot), {name} (its whole name), {width} and {height}
(the size of the picture written there). {{ and }} stand for the braces.
"""

from __future__ import annotations

import ctypes
import os
import string
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

from . import _library
from ._image import Error

FIELDS = ("stem", "ext", "name", "width", "height")
# What makes two inputs' names differ.
_PER_INPUT = ("stem", "name")
_SIZED = ("width", "height")


def check_chain(words: Sequence[bytes]) -> None:
    """Raises Error where the library refuses the words before reading
    anything: a word that is no option, values missing, a bad value."""
    array = (ctypes.c_char_p * max(len(words), 1))(*words)
    if _library.lib.img_check_chain(len(words), array) != 0:
        raise Error(_library.lib.img_last_error(), _library.message())


def output_positions(words: Sequence[bytes]) -> List[int]:
    """Where the values of the chain's -o words stand, the words read as the
    library reads them (a word that is no option is passed over: the
    library's check refuses it)."""
    rows = {o.word.encode(): o for o in _library.options()}
    found, at = [], 0
    while at < len(words):
        row = rows.get(words[at])
        if row is None:  # the check names it
            at += 1
            continue
        count = len(row.kinds)
        # A last value in brackets may be left out; it is there when the next
        # word is no option (the check has refused any other word there).
        if count and row.values[-1].optional and (at + count >= len(words) or words[at + count].startswith(b"-")):
            count -= 1
        if words[at] == b"-o":
            found.append(at + 1)
        at += 1 + count
    return found


def fields_of(template: str) -> List[str]:
    """The fields a template names; ValueError for one it may not."""
    names = []
    try:
        parsed = list(string.Formatter().parse(template))
    except ValueError as e:
        raise ValueError(f"-o {template}: {e} (write {{{{ and }}}} for braces)") from None
    for _, name, format_spec, conversion in parsed:
        if name is None:
            continue
        if name not in FIELDS or format_spec or conversion:
            raise ValueError(f"-o {template}: no field {{{name}}} (the fields: {' '.join('{' + f + '}' for f in FIELDS)})")
        names.append(name)
    return names


def expand(template: str, source: str, size: Optional[Tuple[int, int]] = None) -> str:
    """The template for the input; without size, {width} and {height} stay."""
    path = Path(source)
    values: Dict[str, str] = {"stem": path.stem, "ext": path.suffix.lstrip("."), "name": path.name}
    values.update({"width": "{width}", "height": "{height}"} if size is None else {"width": str(size[0]), "height": str(size[1])})
    return template.format_map(values)


class Plan:
    """A chain whose -o words are templates, checked once for every input."""

    def __init__(self, words: Sequence[bytes], output_dir: Optional[os.PathLike]) -> None:
        self.words = list(words)
        self.output_dir = output_dir
        self.positions = output_positions(self.words)
        self.templates = [os.fsdecode(self.words[i]) for i in self.positions]
        self.fields = [fields_of(t) for t in self.templates]

    def __bool__(self) -> bool:
        return bool(self.positions)

    def refuse(self, inputs: Sequence[str]) -> None:
        """Raises ValueError for a chain that cannot serve many inputs: an -o
        that names one file for all of them, words after the last -o."""
        for template, fields in zip(self.templates, self.fields):
            if len(inputs) > 1 and not any(f in _PER_INPUT for f in fields):
                raise ValueError(f"the chain's -o {template} would write one file for every input: put {{stem}} or {{name}} in it")
        if self.positions[-1] != len(self.words) - 1:
            after = " ".join(os.fsdecode(w) for w in self.words[self.positions[-1] + 1 :])
            raise ValueError(f"the chain's words after its last -o reach no file: {after}")

    def sized(self) -> bool:
        return any(f in _SIZED for fields in self.fields for f in fields)

    def target(self, template: str, source: str, size: Optional[Tuple[int, int]] = None) -> str:
        name = expand(template, source, size)
        return str(Path(self.output_dir) / name) if self.output_dir is not None else name

    def outputs(self, source: str) -> List[str]:
        """The files the chain writes for the input ({width} and {height} unexpanded)."""
        return [self.target(t, source) for t in self.templates]

    def words_for(self, source: str, pending: str) -> Tuple[List[bytes], List[Tuple[str, str]]]:
        """The chain with its -o values expanded for the input; where a name
        needs the picture's size, a pending name to rename once it is known:
        the (written, template) pairs of those."""
        words = list(self.words)
        renames = []
        for k, (i, template) in enumerate(zip(self.positions, self.templates)):
            name = self.target(template, source)
            if any(f in _SIZED for f in self.fields[k]):
                written = name.replace("{width}", "0").replace("{height}", "0")
                folder, file = os.path.split(written)
                written = os.path.join(folder, f".{pending}-{k}-{file}")
                renames.append((written, template))
                name = written
            words[i] = os.fsencode(name)
        return words, renames
