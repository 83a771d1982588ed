<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>求购信息</title></head>
<body><h1>求购信息</h1><p>Pimbo商务平台</p></body></html>
