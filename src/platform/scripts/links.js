// External links go to the system's handler; a plain click never replaces the one window.
(() => {
  const host = window.__NIMBRA_HOST__;
  if (!host) return;
  const EXTERNAL = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  function hrefOf(link) {
    const href = link.href;
    if (typeof href === 'string') return href;
    return href && typeof href.animVal === 'string' ? href.animVal : '';
  }

  function absolute(href) {
    try {
      return new URL(href, document.baseURI);
    } catch {
      return null;
    }
  }

  function sameDocument(url) {
    const here = new URL(window.location.href);
    here.hash = '';
    const there = new URL(url.href);
    there.hash = '';
    return here.href === there.href;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    const href = link ? hrefOf(link) : '';
    if (!href) return;
    const url = absolute(href);
    if (!url) return;
    // The link's own target, even an empty one; the first base element's only when it has none.
    const base = document.querySelector('base[target]');
    const target = link.hasAttribute('target') ? link.getAttribute('target') : base ? base.getAttribute('target') : '';

    if ((target === '_blank' || event.ctrlKey || event.shiftKey) && EXTERNAL.includes(url.protocol)) {
      event.preventDefault();
      host.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
      return;
    }

    // In the top page, a link into the app that would load another document in place is
    // cancelled: it would drop the whole in-memory workspace.
    const inPlace = target === '' || target === '_self' || target === '_top' || target === '_parent';
    if (window.top === window && inPlace && url.origin === window.location.origin && !sameDocument(url) &&
        !link.hasAttribute('download')) {
      event.preventDefault();
    }
  });
})();
