<!DOCTYPE html>
<html lang="en">
<head>
<title>Something went wrong - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
<div class="card">
<p class="brand">%%product%%</p>
%%ifdef%%logged_out%%<h1>You are signed out</h1>
<p>Sign in again to go on. What the server said:</p>%%else%%<h1>Something went wrong</h1>%%endif%%
<div class="alert" role="alert">%%error%%</div>
<div class="buttons">
%%ifdef%%utoken%%<a class="button" href="%%b_list%%">Back to your messages</a>%%else%%<a class="button" href="%%action%%">Sign in</a>%%endif%%
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
