<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>库存管理</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>库存管理</h1><p>管理我的在线库存</p></div>
  <div class="body">
    <table>
      <tr><th>型号</th><th>厂牌</th><th>批号</th><th>封装</th><th>数量</th></tr>
      <tr><td>SIM0</td><td>TI</td><td>2026</td><td>SOP8</td><td>100</td></tr>
      <tr><td>SIM1</td><td>TI</td><td>2026</td><td>SOP8</td><td>101</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
