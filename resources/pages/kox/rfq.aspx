<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>求购信息</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>求购信息</h1><p>最新的求购信息</p></div>
  <div class="body">
    <table>
      <tr><th>型号</th><th>厂牌</th><th>数量</th><th>发布时间</th></tr>
      <tr><td>STM32F103C8T6</td><td>ST</td><td>5000</td><td>今天 09:12</td></tr>
      <tr><td>LM358DR</td><td>TI</td><td>20000</td><td>今天 08:40</td></tr>
      <tr><td>0603 10K</td><td>YAGEO</td><td>1000000</td><td>昨天</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
