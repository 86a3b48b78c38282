// Command bridge: invoke(cmd, args, options) is a POST to /ipc/<command> at the app origin.
(() => {
  const post = window.fetch.bind(window);
  // The host's cap on a request body. A larger body is refused here: once sent, the web view
  // would have copied it into the host before the host could refuse it.
  const MAX_BODY = 512 * 1024 * 1024;
  async function invoke(cmd, args = {}, options = {}) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    if (raw && args.byteLength > MAX_BODY) throw 'the request is larger than 512 MiB';
    const headers = new Headers(options && options.headers ? options.headers : undefined);
    if (!headers.has('Content-Type')) headers.set('Content-Type', raw ? 'application/octet-stream' : 'application/json');
    // The host refuses a body beyond its cap from this announcement, before reading any of it.
    if (raw && !headers.has('X-Body-Length')) headers.set('X-Body-Length', String(args.byteLength));
    const response = await post('/ipc/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers,
      body: raw ? args : JSON.stringify(args === undefined ? {} : args),
    });
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) throw await response.text();
    if (type.includes('application/json')) return response.json();
    if (type.includes('application/octet-stream')) return response.arrayBuffer();
    return response.text();
  }
  Object.defineProperty(window, '__NIMBRA_HOST__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
