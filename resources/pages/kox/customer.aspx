<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>客户管理</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>客户管理</h1><p>客户资料与往来记录</p></div>
  <div class="body">
    <table>
      <tr><th>客户</th><th>联系人</th><th>最近往来</th></tr>
      <tr><td>深圳华强电子</td><td>李先生</td><td>3 天前</td></tr>
      <tr><td>上海芯源</td><td>王女士</td><td>1 周前</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
