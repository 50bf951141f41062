// Keeps the site for offline use: every request goes to the network first,
// and its answer is kept; without a network the kept answer is used.
const CACHE = 'image-playground';
const SITE = ['./', 'index.html', 'style.css', 'options.js', 'app.js', 'worker.js', 'sha256.js',
              'engine.js', 'engine.wasm', 'coffee.bmp'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SITE)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request).then((response) => {
      if (response.ok) {
        const kept = response.clone();
        caches.open(CACHE).then((cache) => cache.put(request, kept));
      }
      return response;
    }).catch(() => caches.match(request, { ignoreSearch: true }).then((kept) => kept || Response.error())));
});
