#!/usr/bin/env python3
"""A small controller of the browser host, written from docs/PROTOCOL.md.

It runs one session: makes its own X window and channel areas, starts the
host, opens object "1" in its window, loads a page, waits for the page's
load event, runs a script whose answer carries a non-ASCII text, closes the
object, stops the heartbeat and checks that the host ends by itself.
Exit status 0 when all went as the document says, 1 otherwise.
"""
import argparse, fcntl, json, mmap, os, pathlib, select, shutil, signal
import struct, subprocess, sys, tempfile, threading, time
from Xlib import X, display
from Xlib.protocol import event

# The area (section 3.1): a 20-byte header, then the window word and 60 slots.
HEADER, DATA = 20, 983524
FILE_SIZE = HEADER + DATA
SLOTS, SLOT_SIZE, SLOT_BYTES = 60, 16392, 16384
WINDOW_WORD = HEADER
MSG_STRING = 0x402
RECEIVE_AREA = "VORLANE CEF -INTERFACE"     # we receive here (section 1)
SEND_AREA = "VORLANE CEF -PROCESS"          # the host receives here

# Deadlines for a peer that is gone or stuck; a machine loaded ten times over
# stays well inside them (Chromium alone may take 30 s to start then).
START_DEADLINE = 60      # the host's start announcement
LOAD_DEADLINE = 120      # the page's load event (includes Chromium's start)
REPLY_DEADLINE = 60      # the page's answer to our script
# The host decides to end 2 to 3.5 s after the last heartbeat, then gives
# Chromium up to 3 s to close and 1 s more after SIGTERM (section 7.2).
END_BOUND = 3.5 + 3 + 1
# Margin on top: on a loaded machine the host's 500 ms check, Chromium's
# shutdown and our own wait for the exit can each be late by seconds.
END_MARGIN = 10
TEXT = '你好, "host" \\ 😀'                # CJK, quote, backslash, a surrogate pair


class Failure(Exception):
    pass


def slot(j):
    return HEADER + 4 + SLOT_SIZE * j       # file offset of slot j


def u32(m, offset):
    return struct.unpack_from("<I", m, offset)[0]


def set_u32(m, offset, value):
    struct.pack_into("<I", m, offset, value)


class Area:
    """One shared-memory area, held as section 2.4 says."""

    def __init__(self, folder, name):
        euid = os.geteuid()
        self.dirfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        self.area, self.guard = f"lhost-{euid}-m-{name}", f"lhost-{euid}-g-{name}"
        g = self._take_guard()
        try:
            self.fd = self._open_checked(self.area, os.O_RDWR)
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                os.fchmod(self.fd, 0o600)     # nobody holds it: make it new
                os.ftruncate(self.fd, 0)
                os.posix_fallocate(self.fd, 0, FILE_SIZE)
            except BlockingIOError:
                pass                          # live holders: attach as it is
            fcntl.flock(self.fd, fcntl.LOCK_SH | fcntl.LOCK_NB)  # our hold
            size = os.fstat(self.fd).st_size
            if size < FILE_SIZE:
                raise Failure(f"{self.area} holds {size} bytes, {FILE_SIZE} needed")
        finally:
            os.close(g)
        self.map = mmap.mmap(self.fd, size)
        set_u32(self.map, 0, DATA)
        set_u32(self.map, 16, 0)

    def _open_checked(self, name, flags):
        fd = os.open(name, flags | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                     0o600, dir_fd=self.dirfd)
        st = os.fstat(fd)
        if st.st_uid != os.geteuid() or st.st_mode & 0o077:
            os.close(fd)
            raise Failure(f"{name}: not ours or open to others")
        return fd

    def _take_guard(self):
        while True:
            g = self._open_checked(self.guard, os.O_RDONLY)
            fcntl.flock(g, fcntl.LOCK_EX)
            if os.fstat(g).st_nlink > 0:
                return g
            os.close(g)                       # removed meanwhile: again

    def close(self):
        self.map.close()
        g = self._take_guard()
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if os.fstat(self.fd).st_nlink > 0:    # we were the last holder
                os.unlink(self.area, dir_fd=self.dirfd)
                os.unlink(self.guard, dir_fd=self.dirfd)
        except BlockingIOError:
            pass                              # others still hold it
        os.close(self.fd)
        os.close(g)
        os.close(self.dirfd)


class Controller:
    def __init__(self, folder):
        self.d = display.Display()            # $DISPLAY
        self.x_errors = []
        self.d.set_error_handler(lambda err, req: self.x_errors.append(str(err)))
        screen = self.d.screen()
        # The window the host's window goes into, and a child to receive on.
        self.top = screen.root.create_window(0, 0, 800, 600, 0, screen.root_depth)
        self.top.map()
        self.rwin = self.top.create_window(0, 0, 1, 1, 0, 0, window_class=X.InputOnly)
        self.d.sync()                         # the windows exist before we name them
        self.POST, self.SEND, self.REPLY = (self.d.intern_atom(n) for n in
                                            ("L_WIN32_POST", "L_WIN32_SEND", "L_WIN32_REPLY"))
        self.rx = self.tx = None
        self.rx = Area(folder, RECEIVE_AREA)
        self.rx.map[HEADER:HEADER + DATA] = bytes(DATA)    # clear, then publish
        set_u32(self.rx.map, WINDOW_WORD, self.rwin.id)
        self.tx = Area(folder, SEND_AREA)
        self.send_lock = threading.Lock()     # main thread and heartbeat thread
        self.received = []                    # every text the host sent

    def send(self, command):
        """Posts one JSON command to the host (sections 3.2, 3.3, 5.2)."""
        data = json.dumps(command, ensure_ascii=False, separators=(",", ":")).encode("utf-16le")
        if len(data) > SLOT_BYTES:
            raise Failure(f"command of {len(data)} bytes does not fit a slot")
        with self.send_lock:
            host = u32(self.tx.map, WINDOW_WORD)
            if host == 0:
                return False                  # no host listening yet
            free = [j for j in range(SLOTS) if u32(self.tx.map, slot(j) + 4) == 0]
            if not free:
                raise Failure("no free slot in the host's area")
            j = free[0]                       # we are the only sender: no CAS needed
            self.tx.map[slot(j) + 8:slot(j) + 8 + len(data)] = data
            set_u32(self.tx.map, slot(j) + 4, len(data) or 1)
            self.post(host, self.POST, [MSG_STRING, os.getpid(), j, 0, 0])
        return True

    def post(self, window, atom, words):
        ev = event.ClientMessage(window=window, client_type=atom, data=(32, words))
        self.d.send_event(window, ev, event_mask=0, propagate=False)
        self.d.flush()

    def serve(self, timeout):
        """Reads X events for up to timeout seconds; returns the texts received."""
        texts = []
        if not self.d.pending_events():
            select.select([self.d.fileno()], [], [], timeout)
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type != X.ClientMessage or e.data[0] != 32:
                continue
            words = e.data[1]
            if e.client_type == self.SEND:    # answer it so that its sender goes on
                with self.send_lock:
                    self.post(words[4], self.REPLY, [words[3], 0, 0, 0, 0])
            elif e.client_type == self.POST and words[0] == MSG_STRING and 0 <= words[2] < SLOTS:
                j = words[2]
                count = u32(self.rx.map, slot(j) + 4)
                if count <= SLOT_BYTES:
                    raw = bytes(self.rx.map[slot(j) + 8:slot(j) + 8 + count // 2 * 2])
                    texts.append(raw.decode("utf-16le", errors="replace"))
                set_u32(self.rx.map, slot(j) + 4, 0)      # free the slot
        self.received += texts
        return texts

    def close(self):
        for area in (self.rx, self.tx):
            if area is None:
                continue
            if area is self.rx and u32(area.map, WINDOW_WORD) == self.rwin.id:
                set_u32(area.map, WINDOW_WORD, 0)          # withdraw our window
            area.close()
        self.top.destroy()
        self.d.close()


class Heartbeat(threading.Thread):
    """Sends {"command":205} every second until stopped (section 7.1)."""

    def __init__(self, ctl):
        super().__init__(daemon=True)
        self.ctl, self.stopped, self.last, self.error = ctl, threading.Event(), None, None

    def run(self):
        while not self.stopped.is_set():
            try:
                before = time.monotonic()     # taken before the send: the host notes it later
                sent = self.ctl.send({"command": 205})
            except Exception as e:            # the host will end: say why
                print(f"heartbeat stopped: {e!r}", file=sys.stderr)
                self.error = e
                return
            if sent:
                self.last = before
            # Until the host has published its window, look again soon.
            self.stopped.wait(1.0 if sent else 0.05)

    def stop(self):
        self.stopped.set()
        self.join()


def wait_for(ctl, host, what, test, deadline):
    """Serves the channel until a received JSON text passes test, or fails."""
    came, end = [], time.monotonic() + deadline
    while time.monotonic() < end:
        for text in ctl.serve(min(0.2, max(0.0, end - time.monotonic()))):
            came.append(text)
            try:
                message = json.loads(text)
            except ValueError:
                continue
            if test(message):
                return message
        if host.poll() is not None:
            raise Failure(f"waited for {what}; the host ended with status {host.returncode}; came: {came}")
    raise Failure(f"waited {deadline} s for {what}; came: {came}")


def page_event(message):
    """The page's object of a 206 event for object "1", or None."""
    if message.get("command") != 206 or message.get("objectid") != "1":
        return None
    return json.loads(message["data"])


def session(ctl, host_path, page, visible, folder):
    env = dict(os.environ, XDG_RUNTIME_DIR=folder, TMPDIR=folder)
    if not visible:
        env["LHOST_ENGINE_HEADLESS"] = "1"
    t0 = time.monotonic()
    host = subprocess.Popen([host_path], env=env, stdin=subprocess.DEVNULL)
    beat = Heartbeat(ctl)

    def command(message):
        if not ctl.send(message):
            raise Failure(f"no host window to send {message} to")

    try:
        # The host counts from the moment its channel is open, so the heartbeat
        # starts now; beats before the host has published its window are skipped.
        beat.start()
        hello = wait_for(ctl, host, '{"command":200,"processid":N}',
                         lambda m: m.get("command") == 200, START_DEADLINE)
        if hello.get("processid") != host.pid:
            raise Failure(f"announcement names process {hello.get('processid')}, the host is {host.pid}")
        t_hello = time.monotonic()

        command({"command": 201, "objectid": "1", "HWND": ctl.top.id})
        command({"command": 203, "objectid": "1", "url": pathlib.Path(page).resolve().as_uri()})
        wait_for(ctl, host, "the page's load event (206 with event \"ready\")",
                 lambda m: (page_event(m) or {}).get("event") == "ready", LOAD_DEADLINE)
        t_ready = time.monotonic()

        script = f"answer({json.dumps(TEXT, ensure_ascii=False)})"
        command({"command": 204, "objectid": "1", "jsCode": script})
        reply = wait_for(ctl, host, "the page's answer (206 with event \"answer\")",
                         lambda m: (page_event(m) or {}).get("event") == "answer", REPLY_DEADLINE)
        text = page_event(reply).get("text")
        if text != TEXT:
            raise Failure(f"waited for the text {TEXT!r}; came {text!r} in {reply}")
        t_reply = time.monotonic()

        command({"command": 202, "objectid": "1"})
        beat.stop()
        if beat.error or beat.last is None:
            raise Failure(f"heartbeat failed: {beat.error!r}")
        try:
            status = host.wait(timeout=beat.last + END_BOUND + END_MARGIN - time.monotonic())
        except subprocess.TimeoutExpired:
            raise Failure(f"waited {END_BOUND + END_MARGIN} s after the last heartbeat "
                          "for the host to end; it still runs")
        gone = time.monotonic() - beat.last
        if status != 0:
            raise Failure(f"waited for exit status 0; the host exited with {status}")
        if gone < 2:
            raise Failure(f"the host ended {gone:.2f} s after the last heartbeat, before 2 s")
        if u32(ctl.tx.map, WINDOW_WORD) != 0:
            raise Failure("the host ended without withdrawing its window word")
        if ctl.x_errors:
            raise Failure(f"X errors: {ctl.x_errors}")
        print(f"ok: host {host.pid} announced after {t_hello - t0:.2f} s, page ready after "
              f"{t_ready - t_hello:.2f} s, answer {text!r} after {t_reply - t_ready:.2f} s, "
              f"host ended {gone:.2f} s after the last heartbeat with status 0")
    finally:
        if beat.is_alive():
            beat.stop()
        if host.poll() is None:
            host.kill()
            host.wait()


def stop_on_signal(signum, frame):
    raise Failure(f"ended by signal {signum}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of browser_host")
    parser.add_argument("--page", required=True, help="the test page")
    parser.add_argument("--visible", action="store_true", help="let Chromium draw the page")
    args = parser.parse_args()
    # A signal (a test run's timeout) ends us through the cleanup below.
    signal.signal(signal.SIGTERM, stop_on_signal)
    # A private folder for the named objects (section 2.1) and Chromium's
    # profile: no other host or controller meets ours, and it all goes at the end.
    folder = tempfile.mkdtemp(prefix="protocol-controller-")
    ctl = None
    try:
        ctl = Controller(folder)
        session(ctl, args.host, args.page, args.visible, folder)
        return 0
    except Exception as e:
        print(f"FAILED: {e!r}" if not isinstance(e, Failure) else f"FAILED: {e}", file=sys.stderr)
        if ctl is not None and ctl.received:
            print(f"all texts received: {ctl.received}", file=sys.stderr)
        return 1
    finally:
        if ctl is not None:
            ctl.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
