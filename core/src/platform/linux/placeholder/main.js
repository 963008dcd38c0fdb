// Shown only while the real page is not in the tree: proves the bridge by asking for the version.
window.norvex.invoke('get_app_info').then(
  (info) => { document.getElementById('version').textContent = `v${info.version}`; },
  (error) => { document.getElementById('version').textContent = String(error); });
