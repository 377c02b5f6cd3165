"""Input to a program's window through the X server, as a user's mouse gives it, and the moment the
window's thread has handled it: a click (through the XTEST extension) followed by the window
manager's ping (`_NET_WM_PING`), which the toolkit answers from the thread that handles the window's
events, in the order they came. The answer therefore comes once the click is handled. Uses the
system's libX11 and libXtst through ctypes; `available()` tells whether both are there."""
import ctypes
import ctypes.util
import select
import time

_ClientMessage = 33
_StructureNotifyMask = 1 << 17
_SubstructureNotifyMask = 1 << 19
_AnyPropertyType = 0


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _library(name):
    path = ctypes.util.find_library(name)
    return ctypes.CDLL(path) if path else None


_x11 = _library("X11")
_xtst = _library("Xtst")


def available():
    return _x11 is not None and _xtst is not None


class WindowInput:
    """The top-level window of the process `pid` on the display named by DISPLAY."""

    def __init__(self, pid, deadline=60.0):
        x = _x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_Event)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                                   ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
        _xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_ulong]
        _xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.protocols = x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping = x.XInternAtom(self.display, b"_NET_WM_PING", 0)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)
        x.XSelectInput(self.display, self.root, _StructureNotifyMask | _SubstructureNotifyMask)
        until = time.monotonic() + deadline
        self.window = None
        while self.window is None:
            self.window = self._find(pid)
            if self.window is None:
                if time.monotonic() > until:
                    raise RuntimeError("the program's window did not show")
                time.sleep(0.2)
        self.tag = 0

    def _find(self, pid):
        x = _x11
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            kind, form = ctypes.c_ulong(), ctypes.c_int()
            items, after, value = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            if x.XGetWindowProperty(self.display, children[i], self.pid_atom, 0, 1, 0, _AnyPropertyType,
                                    ctypes.byref(kind), ctypes.byref(form), ctypes.byref(items),
                                    ctypes.byref(after), ctypes.byref(value)) == 0 and value.value:
                if items.value == 1 and ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[0] == pid:
                    width, height = self._size(children[i])
                    if width > 100 and height > 100:
                        found = children[i]
                x.XFree(value)
        if children:
            x.XFree(children)
        return found

    def _size(self, window):
        root, xpos, ypos = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        _x11.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(xpos), ctypes.byref(ypos),
                          ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
        return width.value, height.value

    def size(self):
        """The window's width and height in pixels."""
        return self._size(self.window)

    def click(self, at):
        """A left click at the point (x, y) of the window, as the pointer gives it."""
        screen_x, screen_y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        _x11.XTranslateCoordinates(self.display, self.window, self.root, at[0], at[1],
                                   ctypes.byref(screen_x), ctypes.byref(screen_y), ctypes.byref(child))
        _xtst.XTestFakeMotionEvent(self.display, -1, screen_x.value, screen_y.value, 0)
        _xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        _xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)

    def answered(self, timeout=300.0):
        """Pings the window after what was sent before and waits for its answer: the seconds it took,
        or None when none came in `timeout`."""
        self.tag += 1
        event = _Event()
        event.client.type = _ClientMessage
        event.client.window = self.window
        event.client.message_type = self.protocols
        event.client.format = 32
        event.client.data[0] = self.ping
        event.client.data[1] = self.tag
        event.client.data[2] = self.window
        start = time.monotonic()
        _x11.XSendEvent(self.display, self.window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self.display)
        fd = _x11.XConnectionNumber(self.display)
        until = start + timeout
        while True:
            while _x11.XPending(self.display):
                got = _Event()
                _x11.XNextEvent(self.display, ctypes.byref(got))
                if (got.type == _ClientMessage and got.client.message_type == self.protocols
                        and got.client.data[0] == self.ping and got.client.data[1] == self.tag):
                    return time.monotonic() - start
            left = until - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], min(left, 0.05))

    def close(self):
        _x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _x11.XCloseDisplay(self.display)
