// Command bridge: invoke(cmd, args, options) is a POST to /ipc/<command> at the app origin.
(() => {
  const post = window.fetch.bind(window);
  async function invoke(cmd, args = {}, options = {}) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers = new Headers(options && options.headers ? options.headers : undefined);
    if (!headers.has('Content-Type')) headers.set('Content-Type', raw ? 'application/octet-stream' : 'application/json');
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
