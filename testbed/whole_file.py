"""Files one process writes and another waits for (ports, addresses, ready
marks): written whole at once, and taken only when whole.

A file created and then filled can be seen in between, empty or cut short;
so a writer writes a temporary file beside it and renames it into place
(rename(2) replaces the name at once), and a reader parses what it finds
and takes nothing it cannot parse, in case the writer is one that does not.
"""
import os
import pathlib
import typing

T = typing.TypeVar("T")


def write(path, text: str) -> None:
    """Puts `text` at `path` in one step: a reader finds the old file, no
    file or the whole text, never a part of it."""
    path = pathlib.Path(path)
    temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    try:
        temporary.write_text(text)
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def read(path, parse: typing.Callable[[str], T]) -> typing.Optional[T]:
    """What `parse` makes of the file's text, or None while there is no
    file or its text does not parse (`parse` raises ValueError)."""
    try:
        return parse(pathlib.Path(path).read_text())
    except (OSError, ValueError):
        return None


def port(text: str) -> int:
    """A port number alone on its line."""
    value = int(text.strip())
    if not 0 < value < 65536:
        raise ValueError(f"no port: {value}")
    return value

