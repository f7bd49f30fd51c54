#!/usr/bin/python3
"""POP3 server for the tests, on the standard library alone.

One mailbox of --user USER:PASS holding --messages messages of 300 octets each (nothing can be
fetched; STAT, LIST and UIDL answer). USER/PASS login, and with --sasl MECHANISM (PLAIN or LOGIN)
that SASL login offered as well, each step asked for with --sasl-prompt TEXT (default "+ "), one
line per line of TEXT. Listens on 127.0.0.1 (port 0: a free one) and writes the port to
--port-file once it listens. Every command line is appended to --log, the argument of PASS and
the answers inside a SASL login masked. With --tls-cert (key and certificate) the server offers
STLS; "tls" in the log marks where a connection turned to TLS ("tls failed" a handshake that did
not). With --stls-refusal TEXT as well, STLS is offered and then refused with TEXT, one line per
line; --stls-preamble TEXT says its lines before the +OK that takes STLS.
"""
import argparse
import asyncio
import base64
import binascii
import ssl

from announce import serve_announced


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--messages", type=int, default=2)
    p.add_argument("--log", required=True)
    p.add_argument("--tls-cert")
    p.add_argument("--stls-refusal")
    p.add_argument("--stls-preamble", default="")
    p.add_argument("--sasl", choices=("PLAIN", "LOGIN"))
    p.add_argument("--sasl-prompt", default="+ ")
    args = p.parse_args()
    user, password = args.user.split(":", 1)
    log = open(args.log, "a", buffering=1)
    context = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert)

    async def session(reader, writer):
        def send(text):
            writer.write(text.encode() + b"\r\n")

        async def answer(initial):
            # One step of a SASL login: the initial response, or the client's answer to the prompt.
            if initial:
                return initial
            for prompt in args.sasl_prompt.splitlines():
                send(prompt)
            await writer.drain()
            raw = await reader.readline()
            log.write("****\n")
            return raw.decode("utf-8", "replace").strip()

        async def sasl_login(mechanism, initial):
            try:
                if mechanism == "PLAIN":
                    _, login, secret = base64.b64decode(await answer(initial)).split(b"\0")
                else:
                    login = base64.b64decode(await answer(initial))
                    secret = base64.b64decode(await answer(None))
            except (binascii.Error, ValueError):
                return False
            return login.decode() == user and secret.decode() == password

        log.write("connect\n")
        send("+OK velmor.test POP3 ready")
        given, authed, secure = None, False, False
        while True:
            raw = await reader.readline()
            if not raw:
                break
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            command, _, argument = line.partition(" ")
            command = command.upper()
            log.write("PASS ****\n" if command == "PASS" else
                      f"AUTH {argument.split(' ')[0]}\n" if command == "AUTH" else line + "\n")
            if command == "CAPA":
                stls = "STLS\r\n" if context and not secure else ""
                sasl = f"SASL {args.sasl}\r\n" if args.sasl else ""
                send("+OK\r\nUSER\r\nUIDL\r\n" + sasl + stls + ".")
            elif command == "AUTH" and args.sasl and not authed:
                mechanism, _, initial = argument.partition(" ")
                if mechanism.upper() != args.sasl:
                    send("-ERR Unknown mechanism.")
                elif await sasl_login(args.sasl, initial):
                    authed = True
                    send("+OK Logged in.")
                else:
                    send("-ERR [AUTH] Authentication failed.")
            elif command == "STLS" and args.stls_refusal and context and not secure:
                send("\r\n".join(args.stls_refusal.splitlines()))
            elif command == "STLS" and context and not secure and not authed:
                for preamble in args.stls_preamble.splitlines():
                    send(preamble)
                send("+OK Begin TLS negotiation")
                await writer.drain()
                try:
                    await writer.start_tls(context)
                except (ssl.SSLError, OSError):
                    log.write("tls failed\n")
                    break
                secure = True
                log.write("tls\n")
                continue
            elif command == "USER" and not authed:
                given = argument
                send("+OK")
            elif command == "PASS" and given is not None and not authed:
                if given == user and argument == password:
                    authed = True
                    send("+OK Logged in.")
                else:
                    given = None
                    send("-ERR [AUTH] Authentication failed.")
            elif command == "QUIT":
                send("+OK Bye")
                await writer.drain()
                break
            elif not authed:
                send("-ERR Not logged in.")
            elif command == "STAT":
                send(f"+OK {args.messages} {args.messages * 300}")
            elif command in ("LIST", "UIDL"):
                lines = [f"{n} {300 if command == 'LIST' else 'id%d' % n}"
                         for n in range(1, args.messages + 1)]
                send("\r\n".join(["+OK"] + lines + ["."]))
            elif command in ("NOOP", "RSET"):
                send("+OK")
            else:
                send("-ERR Unknown command.")
            await writer.drain()
        writer.close()

    async def serve():
        server = await asyncio.start_server(session, "127.0.0.1", args.port)
        await serve_announced(server, args.port_file)

    asyncio.run(serve())


if __name__ == "__main__":
    main()
