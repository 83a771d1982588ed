<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>我的询价</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>我的询价</h1><p>我发出的询价单</p></div>
  <div class="body">
    <table>
      <tr><th>型号</th><th>数量</th><th>状态</th><th>报价数</th></tr>
      <tr><td>AT24C02</td><td>3000</td><td>报价中</td><td>2</td></tr>
      <tr><td>TPS5430DDAR</td><td>500</td><td>已结束</td><td>4</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
