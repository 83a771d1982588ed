<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>首页资讯</title></head>
<body><h1>首页资讯</h1><p>Pimbo商务平台</p></body></html>
