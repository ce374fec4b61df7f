"""What tests tell the fake to answer (scripts) and what it received (the
request log)."""
import base64
import collections
import threading

UNTIL_RESET = -1


class Scripts:
    """Scripted answers, first in first out per path. A script answers the
    next `times` matching requests (-1: every one until reset)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._by_path = collections.defaultdict(collections.deque)

    def clear(self) -> None:
        with self._lock:
            self._by_path.clear()

    def add(self, script: dict) -> None:
        entry = dict(script, times=script.get("times", 1))
        with self._lock:
            self._by_path[entry["path"]].append(entry)

    def take(self, method: str, path: str):
        """The script that answers this request, or None; uses one of its times."""
        with self._lock:
            queue = self._by_path.get(path)
            for entry in queue or ():
                if entry.get("method") in (None, method):
                    self._use_once(queue, entry)
                    return entry
        return None

    @staticmethod
    def _use_once(queue, entry) -> None:
        if entry["times"] == UNTIL_RESET:
            return
        entry["times"] -= 1
        if entry["times"] <= 0:
            queue.remove(entry)


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._requests = []

    def clear(self) -> None:
        with self._lock:
            self._requests.clear()

    def add(self, method: str, target: str, headers, body: bytes) -> None:
        entry = {"method": method, "path": target, "headers": [[name, value] for name, value in headers],
                 "body_b64": base64.b64encode(body).decode("ascii")}
        with self._lock:
            self._requests.append(entry)

    def entries(self) -> list:
        with self._lock:
            return list(self._requests)
