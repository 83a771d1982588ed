<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>订单管理</title></head>
<body><h1>订单管理</h1><p>Pimbo商务平台</p></body></html>
