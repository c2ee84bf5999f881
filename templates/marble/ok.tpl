<!DOCTYPE html>
<html lang="en">
<head>
<title>Done - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%ifndef%%isframes%%
<header class="bar">
<nav aria-label="Mail">
<a href="%%b_list%%">Messages</a>
<a href="%%b_send%%">Write</a>
<a href="%%action%%?cmd=keylist&amp;utoken=%%utoken%%">Keys</a>
<a href="%%action%%?cmd=kconf&amp;utoken=%%utoken%%">Screening</a>
<a href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
<span class="who">%%fuser%%</span>
</header>
%%endif%%
<main class="page">
<div class="card">
<h1>%%msg%%</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
<div class="buttons">
<a class="button" href="%%b_list%%">Back to your messages</a>
<a class="button secondary" href="%%action%%?cmd=keylist&amp;utoken=%%utoken%%">Your keys</a>
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
