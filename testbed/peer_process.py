"""Running a real peer (nginx, unbound, ...) as a ctest fixture: a free
loopback port, the peer in its own session with its log in the fixture's
folder, a readiness check, and a stop that never hits a stranger
(peer_record.py).

A fixture script calls start_peer() from its "start" command and stop_peer()
from its "stop" command; tests read DIR/<name>.port.
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time

import peer_record
import test_run
import whole_file

READY_WITHIN_S = 10.0
START_TRIES = 5
# Where Debian puts daemons (nginx, unbound, ngircd): not on an ordinary
# user's PATH, only on root's.
SYSTEM_PROGRAM_FOLDERS = ("/usr/local/sbin", "/usr/sbin", "/sbin")


def program_path(name: str) -> str:
    """`name` as found on PATH or, after it, in the system's program
    folders; a path, or a name found nowhere, is left as it is."""
    if os.sep in name:
        return name
    search = os.pathsep.join([os.environ.get("PATH", os.defpath), *SYSTEM_PROGRAM_FOLDERS])
    return shutil.which(name, path=search) or name


def answer_head(conn) -> bytes:
    """What a peer sends on `conn` up to the end of its answer's head (or up
    to its close, when it closes before)."""
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = conn.recv(65536)
        if not chunk:
            break
        answer += chunk
    return answer


def free_port() -> int:
    """A port free for both UDP and TCP on 127.0.0.1 at this moment."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
                try:
                    tcp.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port


def start_peer(directory: pathlib.Path, name: str, command_for_port, ready) -> int:
    """Starts `command_for_port(port)` until `ready(port)` holds; writes
    DIR/name.port and DIR/name.pid (peer_record.py). Returns the process exit
    status for ctest."""
    directory.mkdir(parents=True, exist_ok=True)
    port_file = directory / f"{name}.port"
    stop_peer(directory, name)
    log_path = directory / f"{name}.log"
    log_path.write_text("")
    for _ in range(START_TRIES):
        port = free_port()
        program, *arguments = command_for_port(port)
        command = [program_path(program), *arguments]
        with open(log_path, "a") as log, open(os.devnull) as null:
            log.write(f"--- starting on port {port}: {' '.join(command)}\n")
            log.flush()
            proc = subprocess.Popen(command, stdin=null, stdout=log, stderr=log, start_new_session=True)
        peer_record.write(directory / f"{name}.pid", proc.pid)
        deadline = time.monotonic() + READY_WITHIN_S
        while time.monotonic() < deadline and proc.poll() is None:
            if ready(port):
                whole_file.write(port_file, str(port))
                print(f"{name} ready on 127.0.0.1:{port} (pid {proc.pid}, log {log_path})")
                return 0
            time.sleep(0.05)
        stop_peer(directory, name)  # lost the port to someone else, or too slow: try again
    print(f"{name} did not start; its log {log_path}:", file=sys.stderr)
    print(log_path.read_text(), file=sys.stderr)
    return 1


def stop_peer(directory: pathlib.Path, name: str) -> int:
    peer_record.stop(directory / f"{name}.pid", name)
    (directory / f"{name}.port").unlink(missing_ok=True)
    return 0


def nginx_main_context(directory: pathlib.Path, connections: int) -> str:
    """The start of an nginx configuration that keeps every file nginx writes
    under `directory` and runs it in the foreground as one process."""
    return f"""
daemon off;
master_process off;
worker_processes 1;
pid {directory}/nginx.pid.nginx;
error_log {directory}/nginx.log info;
events {{ worker_connections {connections}; }}
http {{
  access_log {directory}/access.log;
  client_body_temp_path {directory}/tmp/body;
  proxy_temp_path {directory}/tmp/proxy;
  fastcgi_temp_path {directory}/tmp/fastcgi;
  uwsgi_temp_path {directory}/tmp/uwsgi;
  scgi_temp_path {directory}/tmp/scgi;
  server_tokens off;"""


def fixture_main(doc: str, start, stop, start_args: int = 0, run_files=()) -> int:
    """`script start DIR [ARGS...]` / `script stop DIR`; start gets DIR and
    `start_args` more arguments. Under ctest DIR is this run's folder of it
    (test_run.py), as are the start arguments at the indices `run_files`
    (files other fixtures of the run wrote)."""
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    wanted = {"start": 3 + start_args, "stop": 3}.get(command)
    if wanted != len(sys.argv):
        print(doc, file=sys.stderr)
        return 2
    directory = test_run.run_folder(pathlib.Path(sys.argv[2]).resolve())
    if command == "stop":
        return stop(directory)
    arguments = [str(test_run.run_file(argument)) if index in run_files else argument
                 for index, argument in enumerate(sys.argv[3:])]
    return start(directory, *arguments)
