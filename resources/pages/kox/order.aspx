<!DOCTYPE html>
<!-- A page of the stand-in platform for the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>订单管理</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/common/platform.css">
<script src="/common/platform.js"></script>
</head>
<body>
  <div class="head"><h1>订单管理</h1><p>采购与销售订单</p></div>
  <div class="body">
    <table>
      <tr><th>订单号</th><th>客户</th><th>金额</th><th>状态</th></tr>
      <tr><td>SO20110301</td><td>深圳华强电子</td><td>12,500.00</td><td>待确认</td></tr>
      <tr><td>PO20110288</td><td>北京中发</td><td>3,200.00</td><td>已发货</td></tr>
    </table>
    <div id="tools"></div>
  </div>
</body>
</html>
