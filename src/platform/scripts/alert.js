// The page's alert box goes to the native message dialog and returns at once.
(() => {
  const host = window.__NIMBRA_HOST__;
  if (!host) return;
  window.alert = function alert(message) {
    const text = arguments.length === 0 ? '' : String(message);
    host.invoke('plugin:dialog|message', { message: text }).catch(() => {});
  };
})();
