"""A small TACACS+ server (RFC 8907), authentication only: ASCII logins
(START, then CONTINUE with the user name, then CONTINUE with the password)
against one user and password, with the body obfuscated by the shared key
(section 4.5). It runs in a thread on a TCP port of its own."""

import hashlib
import socket
import struct
import threading

HEADER = struct.Struct("!BBBBII")  # version, type, seq_no, flags, session_id, length
AUTHEN = 1
STATUS_PASS, STATUS_FAIL, STATUS_GETUSER, STATUS_GETPASS, STATUS_ERROR = 1, 2, 4, 5, 7
UNENCRYPTED = 0x01


def pad(session_id, key, version, seq_no, length):
    """The pseudo-pad: MD5 chained over session id, key, version, seq_no."""
    out, prev = b"", b""
    base = struct.pack("!I", session_id) + key + bytes([version, seq_no])
    while len(out) < length:
        prev = hashlib.md5(base + prev).digest()
        out += prev
    return out[:length]


def crypt(header, body, key):
    version, _, seq_no, flags, session_id, _ = header
    if flags & UNENCRYPTED:
        return body
    return bytes(a ^ b for a, b in zip(body, pad(session_id, key, version, seq_no, len(body))))


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


class TacacsServer:
    def __init__(self, key, user, password, address="127.0.0.1", pace=None, port=0, message=None):
        """pace: None answers; "silent" accepts and never sends; a number of
        seconds sends one zero byte at that pace and nothing else. port 0
        takes a free one. message: the server_msg of every reply (bytes), in
        place of the prompts and the empty text of the outcome."""
        self.pace = pace
        self.message = message
        self.stopped = threading.Event()
        self.key = key.encode()
        self.user, self.password = user, password
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, port))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.logins = []  # (user, passed, start fields) of each finished exchange
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopped.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(5)

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._session, args=(conn,), daemon=True).start()

    def _read(self, conn, expect_seq):
        header = HEADER.unpack(recv_exact(conn, 12))
        body = recv_exact(conn, header[5])
        assert header[0] >> 4 == 0xC and header[1] == AUTHEN and header[2] == expect_seq, header
        return header, crypt(header, body, self.key)

    def _reply(self, conn, request, status, message=b""):
        version, _, seq_no, flags, session_id, _ = request
        if self.message is not None:
            message = self.message
        body = struct.pack("!BBHH", status, 0, len(message), 0) + message
        header = (version, AUTHEN, seq_no + 1, flags, session_id, len(body))
        conn.sendall(HEADER.pack(*header) + crypt(header, body, self.key))

    @staticmethod
    def _continue_text(body):
        msg_len, _data_len, _flags = struct.unpack("!HHB", body[:5])
        return body[5:5 + msg_len].decode("latin-1")

    def _session(self, conn):
        if self.pace is not None:
            with conn:
                self.logins.append((None, None, {"held": True}))
                while not self.stopped.wait(1 if self.pace == "silent" else self.pace):
                    if self.pace != "silent":
                        try:
                            conn.sendall(b"\0")
                        except OSError:
                            return
            return
        try:
            with conn:
                h, body = self._read(conn, 1)
                action, priv, authen_type, service, ul, pl, rl, dl = body[:8]
                fields = body[8:]
                start = {"action": action, "type": authen_type, "service": service,
                         "port": fields[ul:ul + pl].decode(), "remote": fields[ul + pl:ul + pl + rl].decode(),
                         "flags": h[3]}
                user = fields[:ul].decode()
                if not user:
                    self._reply(conn, h, STATUS_GETUSER, b"Username: ")
                    h, body = self._read(conn, 3)
                    user = self._continue_text(body)
                self._reply(conn, h, STATUS_GETPASS, b"Password: ")
                h, body = self._read(conn, h[2] + 2)
                passed = user == self.user and self._continue_text(body) == self.password
                self._reply(conn, h, STATUS_PASS if passed else STATUS_FAIL)
                self.logins.append((user, passed, start))
        except (EOFError, OSError, AssertionError, struct.error, ValueError):
            pass
