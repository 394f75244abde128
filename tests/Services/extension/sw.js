// Test peer of the Pinlet bridge. The test writes config.json next to this file with the
// endpoint's port and the port of its own HTTP receiver; every event of the WebSocket is posted
// there, in order, as one JSON line.
let config = null;
let reports = Promise.resolve();

function report(kind, data) {
  const body = JSON.stringify({ kind, data });
  // Chained so that the receiver sees the events in the order they happened.
  reports = reports.then(() =>
    fetch(`http://127.0.0.1:${config.reportPort}/report`, {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body,
    }).catch(() => {})
  );
}

function connect(attempt) {
  const socket = new WebSocket(`ws://127.0.0.1:${config.bridgePort}/`);
  let opened = false;
  socket.onopen = () => {
    opened = true;
    report("open", null);
  };
  socket.onmessage = (event) => report("message", event.data);
  socket.onclose = (event) => {
    report("close", event.code);
    // The endpoint may not be listening yet when the browser starts: try again a few times.
    if (!opened && attempt < 50) setTimeout(() => connect(attempt + 1), 200);
  };
}

fetch(chrome.runtime.getURL("config.json"))
  .then((response) => response.json())
  .then((loaded) => {
    config = loaded;
    report("started", navigator.userAgent);
    connect(0);
  });
