// A model server for the end-to-end suites: a real HTTP server on 127.0.0.1 at a free port that
// speaks the Ollama chat API (POST /api/chat) and OpenAI-style chat completions (POST
// <any prefix>/chat/completions), answering with "echo: " and the last user message.
//
//   const stub = await startModelStub();
//   stub.origin            "http://127.0.0.1:<port>" — use as a provider's base address
//                          (append "/v1" for the OpenAI-style form)
//   stub.requests          every request so far: { method, path, headers, body } (body as text,
//                          exactly as received; header names lower-case). The browser's CORS
//                          preflights (OPTIONS) are answered but not recorded here.
//   stub.respond(reply)    how the next requests are answered, until changed: a function of the
//                          request returning a reply or undefined (the echo), or a reply object:
//                            { status, body, contentType }   a fixed answer (contentType defaults
//                                                            to application/json)
//                            { ...answer, delayMs }          the same, answered after delayMs
//                            { hang: true }                  no answer; the request stays open
//                                                            until the client aborts it
//   stub.refuseOrigin(on)  while on, the server answers as one that does not allow this page's
//                          origin: no CORS headers on its preflight or its answers (the browser
//                          then keeps the answer from the page). The requests are still recorded.
//   stub.reset()           forgets the requests, allows every origin and goes back to the echo
//   await stub.close()     stops the server and drops open connections
import { createServer } from 'node:http';

function lastUserText(body) {
  try {
    const messages = JSON.parse(body).messages ?? [];
    return [...messages].reverse().find((m) => m.role === 'user')?.content ?? '';
  } catch {
    return '';
  }
}

// The answer a real server of each kind gives, with the user's last words echoed back.
function echo(request) {
  const content = `echo: ${lastUserText(request.body)}`;
  if (request.method === 'POST' && request.path === '/api/chat') {
    return { status: 200, body: JSON.stringify({ model: 'stub', created_at: '2026-01-01T00:00:00Z', message: { role: 'assistant', content }, done: true }) };
  }
  if (request.method === 'POST' && request.path.endsWith('/chat/completions')) {
    return {
      status: 200,
      body: JSON.stringify({ id: 'chatcmpl-stub', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }),
    };
  }
  return { status: 404, body: 'not found', contentType: 'text/plain' };
}

export async function startModelStub() {
  const requests = [];
  let responder = () => undefined;
  let refusing = false;
  const server = createServer((req, res) => {
    // The page's origin is app://localhost, so the web view asks first, as a browser does.
    if (req.method === 'OPTIONS') {
      res.writeHead(
        204,
        refusing
          ? {}
          : {
              'Access-Control-Allow-Origin': '*',
              'Access-Control-Allow-Methods': 'POST, OPTIONS',
              'Access-Control-Allow-Headers': 'Content-Type, Authorization',
            },
      );
      res.end();
      return;
    }
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const request = { method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') };
      requests.push(request);
      const reply = responder(request) ?? echo(request);
      if (reply.hang) return;
      const send = () => {
        const cors = refusing ? {} : { 'Access-Control-Allow-Origin': '*' };
        res.writeHead(reply.status, { 'Content-Type': reply.contentType ?? 'application/json', ...cors });
        res.end(reply.body);
      };
      if (reply.delayMs) setTimeout(send, reply.delayMs);
      else send();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    respond(next) {
      responder = typeof next === 'function' ? next : () => next;
    },
    refuseOrigin(on) {
      refusing = on;
    },
    reset() {
      requests.length = 0;
      responder = () => undefined;
      refusing = false;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
