<!DOCTYPE html>
<html lang="en">
<head>
<title>Signed out - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
<div class="card">
<p class="brand">%%product%%</p>
<h1>You have signed out</h1>
<p>You are signed out. Sign in again to go on; close this window if you are on a shared computer.</p>
%%ifdef%%pre_error%%<p class="hint">What the server said:</p>
<p class="alert" role="alert">%%pre_error%%</p>%%endif%%
<div class="buttons">
<a class="button" href="%%action%%">Sign in again</a>
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
