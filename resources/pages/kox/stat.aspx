<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>数据统计</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>数据统计</h1><p>尚未开放</p></div>
  <div class="body">
    <table>
      <tr><th>项目</th><th>数值</th></tr>
      <tr><td>浏览量</td><td>—</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
