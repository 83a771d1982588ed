<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>报价管理</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>报价管理</h1><p>回复客户的询价</p></div>
  <div class="body">
    <table>
      <tr><th>询价方</th><th>型号</th><th>数量</th><th>状态</th></tr>
      <tr><td>深圳华强电子</td><td>LM358DR</td><td>20K</td><td>待回复</td></tr>
      <tr><td>上海芯源</td><td>SN74HC595</td><td>5K</td><td>已报价</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
