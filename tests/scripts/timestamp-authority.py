#!/usr/bin/env python3
"""An RFC 3161 timestamp authority over HTTP on 127.0.0.1, for the signing tests.

Usage: timestamp-authority.py MODE CONFIG CERT KEY DIR
OpenSSL's `ts -reply` answers each query (section tsa_config of CONFIG), signing with
CERT and KEY, in the directory DIR, and the time of every reply it sends is appended to
DIR/times. MODE is how the
server behaves:
  answer         a reply to the query
  other-request  a reply that is valid, but made for another query
  error          HTTP status 500
  garbage        status 200 with bytes that are no timestamp reply
  silent         reads the query and never answers
Prints the port it listens on, on a line of its own, once it listens; runs until ended.
"""
import http.server
import os
import subprocess
import sys
import threading

mode, config, cert, key, work = sys.argv[1:6]
lock = threading.Lock()


def openssl(*arguments):
    return subprocess.run(["openssl", *arguments], check=True, capture_output=True).stdout


def reply_to(query):
    query_file = os.path.join(work, "query.tsq")
    reply_file = os.path.join(work, "reply.tsr")
    with open(query_file, "wb") as out:
        out.write(query)
    openssl("ts", "-reply", "-config", config, "-section", "tsa_config", "-queryfile",
            query_file, "-signer", cert, "-inkey", key, "-out", reply_file)
    text = openssl("ts", "-reply", "-in", reply_file, "-text").decode()
    with open(os.path.join(work, "times"), "a") as times:
        times.writelines(line[len("Time stamp: "):] + "\n" for line in text.splitlines()
                         if line.startswith("Time stamp: "))
    with open(reply_file, "rb") as reply:
        return reply.read()


def another_query():
    data = os.path.join(work, "never-signed")
    with open(data, "wb") as out:
        out.write(b"a file that was never signed")
    return openssl("ts", "-query", "-data", data, "-sha256", "-cert")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if mode == "silent":
            threading.Event().wait()
        if mode == "error":
            self.send_error(500, "Timestamping is down")
            return
        if mode == "garbage":
            body = b"<html><body>Service unavailable</body></html>"
        else:
            with lock:
                body = reply_to(another_query() if mode == "other-request" else query)
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    # osslsigncode hangs up on an error status without reading the page that explains it.
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
