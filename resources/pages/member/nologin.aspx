<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>未登录</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>未登录</h1><p>请先登录客户端</p></div>
  <div class="body">
    <table>
      <tr><th>项目</th><th>说明</th></tr>
      <tr><td>登录</td><td>由客户端自动完成</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
