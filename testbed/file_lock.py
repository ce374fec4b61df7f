"""The exclusive lock of a file (flock): the kernel's, so it ends with the
last descriptor that holds it, and no file left by a holder that ended can
pass for a lock that is held."""
import errno
import fcntl
import os
import typing


def take(path, blocking: bool = False, create: bool = False) -> typing.Optional[int]:
    """An open descriptor holding the exclusive lock of `path` (made, owner
    only, when `create`), or None when another holds it."""
    flags = os.O_RDWR | os.O_CLOEXEC | (os.O_CREAT if create else 0)
    fd = os.open(path, flags, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | (0 if blocking else fcntl.LOCK_NB))
        return fd
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return None
        raise
