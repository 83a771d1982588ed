<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>报价管理</title></head>
<body><h1>报价管理</h1><p>Pimbo商务平台</p></body></html>
