/// <reference types="node" />
// A small model server on 127.0.0.1 for tests: it speaks the Ollama chat API (/api/chat) and
// OpenAI chat completions (<base>/chat/completions), records every request byte for byte, and
// lets a test replace any answer.
import { createServer, type IncomingHttpHeaders } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface RecordedRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface CannedReply {
  status: number;
  body: string;
  contentType?: string;
  // Never answered: the request stays open until the client gives up on it.
  hang?: boolean;
  // Answered once this settles.
  after?: Promise<void>;
  // The head and the start of the body are sent, the rest never is.
  trickle?: boolean;
}

export type Responder = (request: RecordedRequest) => CannedReply | undefined;

function lastUserText(body: string): string {
  try {
    const messages = (JSON.parse(body) as { messages?: Array<{ role: string; content: string }> }).messages ?? [];
    return [...messages].reverse().find((m) => m.role === 'user')?.content ?? '';
  } catch {
    return '';
  }
}

// What a real server of each kind answers: the user's last words echoed back.
export function speakModelApis(request: RecordedRequest): CannedReply {
  const reply = `echo: ${lastUserText(request.body)}`;
  if (request.method === 'POST' && request.path === '/api/chat') {
    return {
      status: 200,
      body: JSON.stringify({
        model: 'm',
        created_at: '2026-01-01T00:00:00Z',
        message: { role: 'assistant', content: reply },
        done: true,
      }),
    };
  }
  if (request.method === 'POST' && request.path.endsWith('/chat/completions')) {
    return {
      status: 200,
      body: JSON.stringify({
        id: 'chatcmpl-1',
        object: 'chat.completion',
        choices: [{ index: 0, message: { role: 'assistant', content: reply }, finish_reason: 'stop' }],
      }),
    };
  }
  return { status: 404, body: '', contentType: 'text/plain' };
}

export async function startModelServer() {
  const requests: RecordedRequest[] = [];
  let responder: Responder = () => undefined;
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const recorded: RecordedRequest = {
        method: req.method ?? '',
        path: req.url ?? '',
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(recorded);
      const reply = responder(recorded) ?? speakModelApis(recorded);
      if (reply.hang) return;
      void (reply.after ?? Promise.resolve()).then(() => {
        res.writeHead(reply.status, { 'Content-Type': reply.contentType ?? 'application/json' });
        if (reply.trickle) res.write(reply.body);
        else res.end(reply.body);
      });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    respond(next: Responder) {
      responder = next;
    },
    reset() {
      requests.length = 0;
      responder = () => undefined;
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
