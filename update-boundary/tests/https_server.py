#!/usr/bin/env python3
"""Loopback HTTPS server for the update client's tests and benchmark.

Creates a throw-away CA and a server certificate for the given host name in
the work directory, listens on 127.0.0.1 (port chosen by the system) and
prints "PORT <n>" and "CA <path>" followed by "READY".

Downloads: /downloads/windows/<scenario>/<name> serves <workdir>/files/<name>
with the behaviour of <scenario>:
  ok         200 with Content-Length
  s206 s204 s301   that status instead
  chunked    200, chunked transfer (no Content-Length)
  lenplus1 lenminus1   Content-Length one byte off
  gzip       200 with Content-Encoding: gzip
  extra      200, Content-Length right, then 64 further bytes
  short      200, Content-Length right, half the body, then the connection closes
  stall      200, Content-Length right, half the body, then silence
  stallhead  silence before any header
Manifests: /m/<name> serves <workdir>/files/<name> as JSON; /m/slow/<name>
waits 0.5 s first; /status/<code> answers that status with no body;
/redirect/<n>/<name> redirects n times, then serves /m/<name>.

With --tunnel it also listens as an HTTP proxy that only tunnels (CONNECT)
to <host>:443, reaching this server, and prints "TUNNEL <n>": clients that
cannot map a host name to a loopback port reach the test host through it.
"""
import argparse
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(workdir, host):
    ca_key = os.path.join(workdir, "ca.key")
    ca_crt = os.path.join(workdir, "ca.pem")
    srv_key = os.path.join(workdir, "server.key")
    srv_csr = os.path.join(workdir, "server.csr")
    srv_crt = os.path.join(workdir, "server.pem")
    ext = os.path.join(workdir, "server.ext")
    run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", ca_key, "-out", ca_crt, "-days", "2", "-subj", "/CN=update test CA")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", srv_key, "-out", srv_csr, "-subj", "/CN=" + host)
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                "extendedKeyUsage=serverAuth\n" % host)
    run("openssl", "x509", "-req", "-in", srv_csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", srv_crt, "-days", "2", "-extfile", ext)
    return ca_crt, srv_crt, srv_key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files = "."

    def log_message(self, *args):
        pass

    def read_file(self, name):
        path = os.path.join(self.files, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def plain(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if code not in (204, 304) and code >= 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def stream(self, body, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        view = memoryview(body)
        step = 256 * 1024
        for i in range(0, len(body), step):
            self.wfile.write(view[i:i + step])

    def do_GET(self):
        target = self.path
        if target.startswith(("http://", "https://")):  # the absolute form, as some clients send it
            target = "/" + target.split("://", 1)[1].partition("/")[2]
        parts = target.split("?")[0].strip("/").split("/")
        try:
            if parts[:2] == ["downloads", "windows"] and len(parts) == 4:
                self.download(parts[2], parts[3])
            elif parts[0] == "m" and len(parts) == 3 and parts[1] == "slow":
                time.sleep(0.5)
                self.plain(200, self.read_file(parts[2]), [("Content-Type", "application/json")])
            elif parts[0] == "m" and len(parts) == 2:
                self.plain(200, self.read_file(parts[1]), [("Content-Type", "application/json")])
            elif parts[0] == "status" and len(parts) == 2:
                self.plain(int(parts[1]))
            elif parts[0] == "redirect" and len(parts) == 3:
                n = int(parts[1])
                target = "/redirect/%d/%s" % (n - 1, parts[2]) if n > 1 else "/m/" + parts[2]
                self.plain(302, b"", [("Location", target)])
            else:
                self.plain(404)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        except FileNotFoundError:
            self.plain(404)

    def download(self, scenario, name):
        if scenario == "stallhead":
            time.sleep(60)
            return
        body = self.read_file(name)
        n = len(body)
        if scenario == "ok":
            self.stream(body, n)
        elif scenario in ("s206", "s204", "s301"):
            code = int(scenario[1:])
            headers = [("Location", "/downloads/windows/ok/" + name)] if code == 301 else []
            self.plain(code, body if code == 206 else b"", headers)
        elif scenario == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (n, body))
        elif scenario in ("lenplus1", "lenminus1"):
            length = n + 1 if scenario == "lenplus1" else n - 1
            self.send_response(200)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.write(body[:length])
            self.close_connection = True
        elif scenario == "gzip":
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.send_header("Content-Encoding", "gzip")
            self.end_headers()
            self.wfile.write(body)
        elif scenario == "extra":
            self.stream(body + b"\0" * 64, n)
            self.close_connection = True
        elif scenario in ("short", "stall"):
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(body[: n // 2])
            self.wfile.flush()
            if scenario == "stall":
                time.sleep(60)
            self.close_connection = True
        else:
            self.plain(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class TunnelHandler(socketserver.BaseRequestHandler):
    host = ""
    target = 0

    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            piece = self.request.recv(4096)
            if not piece:
                return
            head += piece
        words = head.split(b"\r\n", 1)[0].split()
        if len(words) < 2 or words[0] != b"CONNECT" or words[1] != ("%s:443" % self.host).encode():
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", self.target))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(ends, [], [], 120)
                if not readable:
                    return
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.request else self.request).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class Tunnel(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--host", default="updates.qor.test")
    parser.add_argument("--tunnel", action="store_true")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.workdir, "files"), exist_ok=True)
    ca, crt, key = make_certificates(args.workdir, args.host)
    Handler.files = os.path.join(args.workdir, "files")
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1])
    if args.tunnel:
        TunnelHandler.host = args.host
        TunnelHandler.target = server.server_address[1]
        tunnel = Tunnel(("127.0.0.1", 0), TunnelHandler)
        threading.Thread(target=tunnel.serve_forever, daemon=True).start()
        print("TUNNEL %d" % tunnel.server_address[1])
    print("CA %s" % ca)
    print("READY", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
