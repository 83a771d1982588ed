<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>Pimbo论坛</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>Pimbo论坛</h1><p>在浏览器中打开的论坛</p></div>
  <div class="body">
    <table>
      <tr><th>版块</th><th>主题</th><th>回复</th></tr>
      <tr><td>元器件交流</td><td>128</td><td>960</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
