#!/usr/bin/python3
"""A server that accepts connections on 127.0.0.1 and never says a word: the test for every
time limit that waits for a reply. Writes its port to --port-file once it listens.

With --tls-hello PEM (key and certificate) it begins the TLS handshake a client opens: it answers
the client's hello with its ServerHello record alone, and then keeps silent."""
import argparse
import socket
import ssl
import threading

from announce import announce_port


def hello_then_silence(connection, context):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    flight = b""
    while not flight:
        data = connection.recv(65536)
        if not data:
            return
        incoming.write(data)
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        except ssl.SSLError:
            return
        flight = outgoing.read()
    # The first record of the server's flight: a 5-byte header and the length it names.
    connection.sendall(flight[:5 + int.from_bytes(flight[3:5], "big")])
    while connection.recv(65536):
        pass


p = argparse.ArgumentParser()
p.add_argument("--port-file", required=True)
p.add_argument("--port", type=int, default=0)
p.add_argument("--tls-hello")
args = p.parse_args()
context = None
if args.tls_hello:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.tls_hello)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", args.port))
listener.listen(16)
announce_port(args.port_file, listener.getsockname()[1])
held = []
while True:
    connection = listener.accept()[0]
    held.append(connection)
    if context:
        threading.Thread(target=hello_then_silence, args=(connection, context), daemon=True).start()
