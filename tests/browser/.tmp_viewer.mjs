import WebSocket from 'ws';
const [link, count] = [process.argv[2], Number(process.argv[3] || 1)];
const url = new URL(link);
const token = url.hash.slice(3);
for (let i = 0; i < count; ++i) {
  const ws = new WebSocket(`wss://${url.host}/ws`, { rejectUnauthorized: false });
  ws.on('open', () => ws.send(JSON.stringify({ token })));
  ws.on('message', (data, binary) => {
    if (!binary) return;
    const seq = data.readUInt32LE(1);
    ws.send(JSON.stringify({ ack: seq }));
  });
}
