<!DOCTYPE html>
<html lang="en">
<head>
<title>Done - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>%%msg%%</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
<div class="buttons">
<a class="button" href="%%b_list%%">Back to your messages</a>
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
