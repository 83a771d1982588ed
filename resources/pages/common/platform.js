// What every page of the stand-in platform does with the program that shows
// it: a value handed through window.external's key store and read back on
// load, and buttons for the calls a platform page makes.
(function () {
  var host = window.external;
  function has(name) { return host && typeof host[name] === 'function'; }
  function call(name, args) { if (has(name)) host[name].apply(host, args); }
  // Only the calls the showing program offers get a button.
  function button(bar, text, name, args) {
    if (!has(name)) return;
    var b = document.createElement('button');
    b.textContent = text;
    b.onclick = function () { call(name, args); };
    bar.appendChild(b);
  }
  window.addEventListener('load', function () {
    var note = document.getElementById('link');
    var bar = document.getElementById('tools');
    if (bar) {
      bar.className = 'tools';
      // A module by its product number: the number is the call's second text.
      button(bar, '库存上传', 'ExecModule', ['', '9']);
      button(bar, '在浏览器中打开', 'OpenURL', [location.href]);
      button(bar, '关闭', 'CloseMainForm', []);
      if (!note) {
        note = document.createElement('div');
        note.id = 'link';
        bar.parentNode.appendChild(note);
      }
    }
    if (!note) return;
    if (!has('SetKeyValue') || !has('GetKeyValue')) { note.textContent = '本页不在客户端中打开'; return; }
    var key = 'page:' + location.pathname;
    try {
      host.SetKeyValue(key, document.title);
      note.textContent = host.GetKeyValue(key) === document.title ? '已连接客户端 (window.external)' : '客户端未返回页面数据';
    } catch (e) {
      note.textContent = '客户端调用失败: ' + e.message;
    }
  });
})();
