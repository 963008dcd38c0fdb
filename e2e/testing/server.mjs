// A loopback HTTP server that plays a remote site and records every request it gets, so a test
// can show that the web view never reached it.
import { createServer } from 'node:http';

export async function startRecordingServer() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': req.url.endsWith('.png') ? 'image/png' : 'text/html' });
    res.end(req.url.endsWith('.png') ? Buffer.alloc(0) : '<h1>remote</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
