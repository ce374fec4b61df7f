"""The fake service's saved state, so that a returning user of the demo finds
the service as it was: the token and device-secret keys, the accounts with
their codes and second factors, linked devices and the other per-account
records, and each account's AI server with its installed skills and model
level. Scripts, the request log and control settings are not kept.

The file is JSON, rewritten whole after each change through a temporary file
and a rename, so a stop at any moment leaves the old or the new state.
"""
import json
import os
import pathlib
import threading

VERSION = 1


class StateFile:
    def __init__(self, path):
        self._path = pathlib.Path(path)
        self._lock = threading.Lock()

    def load(self):
        """The saved state, or None when there is none yet."""
        try:
            state = json.loads(self._path.read_text())
        except FileNotFoundError:
            return None
        if not isinstance(state, dict) or state.get("version") != VERSION:
            raise ValueError(f"{self._path}: not a state file of this fake")
        return state

    def save(self, service) -> None:
        with self._lock:  # one snapshot and write at a time: the last change is the one on disk
            self._write({"version": VERSION,
                         "session_key_hex": service.sessions.key().hex(),
                         "device_key_hex": service.devices.private_key().hex(),
                         "accounts": service.accounts.saved(),
                         "extras": service.extras.saved(),
                         "ai": service.ai.saved()})

    def _write(self, state: dict) -> None:
        temporary = self._path.with_name(f"{self._path.name}.tmp")
        with open(temporary, "w") as file:
            file.write(json.dumps(state, indent=1))
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, self._path)
