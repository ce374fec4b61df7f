#!/usr/bin/env python3
"""The fake REST API as a ctest fixture ("fake_api").

  fakeapi_fixture.py start DIR [STATE]
                                 starts fakeapi.py on a free loopback port,
                                 writes DIR/fakeapi.port (the API) and
                                 DIR/control.port (its control API); its log
                                 is DIR/fakeapi.log. With STATE its keys,
                                 accounts and devices are kept in that file
                                 from one start to the next; without, each
                                 start is fresh
  fakeapi_fixture.py stop DIR    stops it by its pid
"""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from peer_process import fixture_main, start_peer, stop_peer  # noqa: E402
import test_run  # noqa: E402
import whole_file  # noqa: E402

NAME = "fakeapi"
CONTROL_PORT_FILE = "control.port"


def start(directory: pathlib.Path, state_file=None) -> int:
    control_port_file = directory / CONTROL_PORT_FILE
    state = ["--state-file", str(pathlib.Path(state_file).resolve())] if state_file else []

    def command(port: int):
        control_port_file.unlink(missing_ok=True)
        return [sys.executable, str(HERE / "fakeapi.py"), "--port", str(port),
                "--control-port-file", str(control_port_file)] + state

    return start_peer(directory, NAME, command,
                      lambda port: whole_file.read(control_port_file, whole_file.port) is not None)


def stop(directory: pathlib.Path) -> int:
    status = stop_peer(directory, NAME)
    (directory / CONTROL_PORT_FILE).unlink(missing_ok=True)
    return status


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "start":  # the optional STATE
        sys.exit(start(test_run.run_folder(pathlib.Path(sys.argv[2]).resolve()), sys.argv[3]))
    sys.exit(fixture_main(__doc__, start, stop))
