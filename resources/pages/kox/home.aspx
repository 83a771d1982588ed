<!DOCTYPE html>
<!-- The platform's home information page, as the stand-in platform serves it to the demo. -->
<html>
<head>
<meta charset="utf-8">
<title>Pimbo 首页</title>
<link rel="icon" href="data:,">
<script src="/common/platform.js"></script>
<style>
  body { margin: 0; font-family: "宋体", sans-serif; font-size: 14px; background: #f7f4f2; color: #333; }
  .head { background: #eaf2fb; border-bottom: 1px solid #c9d9ea; padding: 14px 20px; }
  .head h1 { margin: 0; font-size: 18px; color: #1f6a9e; }
  .head p { margin: 6px 0 0; color: #667; }
  .cols { display: flex; gap: 16px; padding: 16px 20px; }
  .box { flex: 1; background: #fff; border: 1px solid #d6e0ea; border-radius: 4px; padding: 10px 14px; }
  .box h2 { margin: 0 0 8px; font-size: 14px; color: #2e6e9e; border-bottom: 1px dashed #d6e0ea; padding-bottom: 6px; }
  .box li { margin: 4px 0; }
</style>
</head>
<body>
  <div class="head">
    <h1>欢迎使用 Pimbo 商务平台</h1>
    <p id="who">今日商机与平台公告</p>
  </div>
  <div class="cols">
    <div class="box"><h2>最新求购</h2><ul>
      <li>求购 STM32F103C8T6 5000 片</li><li>求购 LM358DR 20K</li><li>求购 0603 10K 电阻 1M</li></ul></div>
    <div class="box"><h2>平台公告</h2><ul>
      <li>库存上传功能已支持 xlsx 文件</li><li>春节期间客服安排</li><li>报价管理新增导出</li></ul></div>
    <div class="box"><h2>我的待办</h2><ul>
      <li>3 条新询价待回复</li><li>2 个订单待确认</li><li>库存已 7 天未更新</li></ul></div>
  </div>
  <div id="link" style="padding: 0 20px; color: #667; font-size: 12px;"></div>
</body>
</html>
