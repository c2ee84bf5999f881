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
%%ifdef%%pre_error%%<p class="alert" role="alert">%%pre_error%%</p>%%endif%%
<p>Your session has ended. Close this window if you are on a shared computer.</p>
<div class="buttons">
<a class="button" href="%%action%%">Sign in again</a>
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
