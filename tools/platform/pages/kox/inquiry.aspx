<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>我的询价</title></head>
<body><h1>我的询价</h1><p>Pimbo商务平台</p></body></html>
